#pragma once
// The 12-byte big-endian header in front of the PCM samples of an audio record.
#include <cstddef>
#include <cstdint>

namespace norvale {

struct AudioHeader {
    static constexpr uint8_t pcm16 = 1;
    static constexpr size_t length = 12;

    uint32_t seq = 0;
    uint32_t sampleRate = 0;
    uint8_t codec = pcm16;
    uint8_t channels = 0;
    uint16_t frames = 0;   // sample frames: one sample per channel each

    // Bytes of 16-bit samples the header describes; parsing does not enforce it.
    size_t pcmByteCount() const { return size_t(channels) * frames * 2; }

    bool operator==(const AudioHeader&) const = default;
};

}  // namespace norvale
