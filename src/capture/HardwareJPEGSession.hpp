#pragma once

#include "capture/PixelView.hpp"
#include "kit/Bytes.hpp"

#include <cstdint>
#include <functional>
#include <memory>

namespace norvale {

// A hardware JPEG encoding session for one frame size. The platform layer implements it; the
// capture code only sees this interface, so a machine without the hardware just fails to make one.
class HardwareJPEGSession {
public:
    virtual ~HardwareJPEGSession() = default;
    // Quality on the stream's 0...1 scale, passed through uncalibrated.
    virtual void setQuality(double quality) = 0;
    // Throws JPEGEncodeError: encodeFailed when the hardware rejects the frame, noOutput when it
    // produced no bytes.
    virtual Bytes encode(const PixelView& image, std::int64_t frame) = 0;
};

// Makes a session for width x height, or throws JPEGEncodeError::sessionFailed.
using HardwareJPEGSessionFactory = std::function<std::unique_ptr<HardwareJPEGSession>(int width, int height)>;

// The factory that encoders made without an explicit one use. Empty until the platform layer
// installs one at start-up; with none installed every session fails to open.
void setDefaultHardwareJPEGSessionFactory(HardwareJPEGSessionFactory factory);
HardwareJPEGSessionFactory defaultHardwareJPEGSessionFactory();

}  // namespace norvale
