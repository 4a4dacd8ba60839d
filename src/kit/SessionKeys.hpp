#pragma once
// What one hello exchange yields: the transcript hash, one AES-256-GCM key per direction and the code.
#include <array>
#include <cstdint>
#include <string>

#include "kit/Bytes.hpp"

namespace norvale {

using SymmetricKey = std::array<uint8_t, 32>;

struct SessionKeys {
    Bytes transcriptHash;        // 32 bytes
    SymmetricKey clientToHost{}; // key of the records the device sends
    SymmetricKey hostToClient{}; // key of the records the host sends
    std::string sas;             // six digits
    int sasVersion = 1;          // 1: plain code; 2: committed code

    // "123 456"
    std::string formattedSAS() const;

    bool operator==(const SessionKeys&) const = default;
};

}  // namespace norvale
