#pragma once
// Byte secrets by key. Provisional shape until the state-location work brings the real stores.
#include <optional>
#include <string>

#include "kit/Bytes.hpp"

namespace norvale {

class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual std::optional<Bytes> data(const std::string& key) = 0;
    virtual bool set(ByteView secret, const std::string& key) = 0;
    virtual void remove(const std::string& key) = 0;
};

}  // namespace norvale
