#pragma once
// The 16-byte big-endian header in front of the JPEG image of a video record.
#include <cstddef>
#include <cstdint>

namespace norvale {

struct VideoHeader {
    static constexpr uint8_t jpeg = 1;
    static constexpr size_t length = 16;

    uint32_t seq = 0;        // the client acknowledges it
    uint32_t displayID = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t codec = jpeg;
    uint8_t flags = 0;       // no bit is defined; we send 0

    bool operator==(const VideoHeader&) const = default;
};

}  // namespace norvale
