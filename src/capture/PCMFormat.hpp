#pragma once
// A sample layout the packetizer accepts, made from what the sound system says about its stream.
#include <cstdint>
#include <optional>

namespace norvale {

// What a sound system reports about a stream, reduced to what decides whether we can read it.
struct AudioStreamDescription {
    bool linearPCM = true;
    bool isFloat = false;
    bool isSignedInteger = false;
    bool isBigEndian = false;
    bool isNonInterleaved = false;
    uint32_t bitsPerChannel = 0;
    uint32_t channelsPerFrame = 0;
    double sampleRate = 0;
};

struct PCMFormat {
    enum class Sample { float32, int16, int32 };

    // Rates we convert at all; anything else is a broken description, not a sound card.
    static constexpr int64_t minSampleRate = 8000;
    static constexpr int64_t maxSampleRate = 192000;

    Sample sample = Sample::float32;
    int64_t sampleRate = 48000;
    uint32_t channels = 2;
    bool interleaved = true;

    // Absent for layouts we do not read: not linear PCM, no channels, big-endian, 8- or 24-bit
    // integers, 64-bit floats, unsigned integers, or a rate outside minSampleRate..maxSampleRate.
    static std::optional<PCMFormat> from(const AudioStreamDescription& description);

    bool operator==(const PCMFormat&) const = default;
};

}  // namespace norvale
