#pragma once
// What every image supplier of a video pipeline implements: the screen, the placeholder card and
// the test pattern. Sources are shared objects (std::shared_ptr); their queued work holds them
// weakly, so letting the last reference go ends their deliveries. The owner calls stop() first.
#include <functional>
#include <mutex>

#include "capture/CapturedFrame.hpp"
#include "capture/DisplayDescriptor.hpp"

namespace norvale {

class FrameSource {
public:
    using FrameCallback = std::function<void(const CapturedFrame&)>;

    virtual ~FrameSource() = default;

    // Set before start(). Called on the source's own thread; the receiver hops to its own queue.
    void setOnFrame(FrameCallback callback);
    FrameCallback onFrame() const;

    // Every operation returns at once and may be called from any thread.
    virtual void start(const DisplayDescriptor& display, int width, int height, int fps) = 0;
    virtual void reconfigure(int width, int height, int fps) = 0;
    virtual void updateExclusions() = 0;
    virtual void stop() = 0;

protected:
    // Calls the current callback, if any, outside the callback's lock.
    void deliver(const CapturedFrame& frame) const;

private:
    mutable std::mutex callbackLock_;
    FrameCallback onFrame_;
};

}  // namespace norvale
