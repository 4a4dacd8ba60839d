#pragma once
// Turns whatever sample layout the sound system delivers into 16-bit interleaved stereo and cuts
// it into packets of 20 ms (960 frames at 48 kHz). Samples that do not fill a packet wait for the
// next call. One source owns one packetizer and uses it from one thread.
#include <cstdint>
#include <optional>
#include <vector>

#include "capture/AudioPacket.hpp"
#include "capture/PCMFormat.hpp"
#include "kit/Bytes.hpp"

namespace norvale {

struct AudioPacketizer {
    struct Buffer {
        ByteView data;
        int channels = 0;  // channels interleaved in this buffer
    };

    int64_t sampleRate = 48000;
    std::vector<int16_t> pending;  // interleaved left/right

    // The first channel found becomes left, the second right (a single channel is used for both);
    // further channels are dropped. A rate change drops what is pending at the old rate. A negative
    // frame limit gives no packets.
    std::vector<AudioPacket> append(const std::vector<Buffer>& buffers, const PCMFormat& format,
                                    std::optional<int64_t> frameLimit = std::nullopt);

    int64_t framesPerPacket() const;

private:
    std::vector<AudioPacket> drain();
};

}  // namespace norvale
