#pragma once
// One packet of sound as it goes to the devices: 16-bit little-endian PCM, interleaved left/right.
#include <cstdint>

#include "kit/Bytes.hpp"

namespace norvale {

struct AudioPacket {
    Bytes samples;  // frames × 2 samples of 2 bytes each
    int64_t frames = 0;
    int64_t sampleRate = 0;

    // True when every byte is zero; an empty packet counts as silent.
    bool isSilent() const;

    bool operator==(const AudioPacket&) const = default;
};

}  // namespace norvale
