/*
 * Guards the frame callback with a mutex and calls a copy of it, so a callback that replaces
 * itself through setOnFrame neither deadlocks nor destroys the function being run.
 */
#include "capture/FrameSource.hpp"

namespace norvale {

void FrameSource::setOnFrame(FrameCallback callback) {
    std::lock_guard lock(callbackLock_);
    onFrame_ = std::move(callback);
}

FrameSource::FrameCallback FrameSource::onFrame() const {
    std::lock_guard lock(callbackLock_);
    return onFrame_;
}

void FrameSource::deliver(const CapturedFrame& frame) const {
    FrameCallback callback = onFrame();
    if (callback) callback(frame);
}

}  // namespace norvale
