#pragma once
#include <cstdint>
#include <memory>

#include "capture/PixelBuffers.hpp"

namespace norvale {

// Nanoseconds of the monotonic clock (CLOCK_MONOTONIC): the time base of frame times.
uint64_t monotonicNanos();

// One captured image. The buffer is shared by reference and never copied on its way to the
// encoder; whoever holds a frame must not write into it. A screen frame's buffer is the capture's
// own shared-memory image, which goes back to the capture when the last holder lets go, so a
// frame kept longer than needed costs the capture an image. Its alpha byte is undefined: the
// pixels are read as BGRX.
struct CapturedFrame {
    std::shared_ptr<const PixelBuffer> pixelBuffer;
    // When the image was on screen (the capture instant when nothing better is known).
    uint64_t displayTime = 0;
    // When the frame reached the source's callback.
    uint64_t arrival = 0;
};

}  // namespace norvale
