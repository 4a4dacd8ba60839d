#pragma once
#include <cstdint>
#include <string>

namespace norvale {

// What a video pipeline counts, for the session snapshot and the statistics log line.
struct StreamStats {
    std::int64_t framesSent = 0;
    std::int64_t bytesSent = 0;
    std::int64_t droppedLatest = 0;  // replaced by a newer frame before being encoded
    std::int64_t windowFull = 0;     // waits on the in-flight window
    std::int64_t backlog = 0;        // waits on the connection's unsent bytes
    std::int64_t expired = 0;        // left the window unacknowledged
    double encodeMs = 0;             // smoothed
    double captureToSendMs = 0;      // smoothed
    double pipelineMs = 0;           // smoothed
    double fps = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    double jpegQuality = 0;
    std::string encoder;

    bool operator==(const StreamStats&) const = default;
};

}  // namespace norvale
