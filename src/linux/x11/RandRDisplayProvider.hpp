#pragma once
// The display list's provider on X11: each call reads the RandR monitors of the X display through
// a connection of its own, opened on first use (and again after a failure). Used from one thread,
// the main queue.
#include <X11/Xlib.h>

#include <mutex>
#include <string>
#include <vector>

#include "capture/DisplayManager.hpp"

namespace norvale {

class RandRDisplayProvider {
public:
    // An empty name means $DISPLAY.
    explicit RandRDisplayProvider(std::string displayName = {});
    ~RandRDisplayProvider();
    RandRDisplayProvider(const RandRDisplayProvider&) = delete;
    RandRDisplayProvider& operator=(const RandRDisplayProvider&) = delete;

    // One reading of the displays; empty when the X display cannot be opened.
    std::vector<DisplayDescriptor> query();

private:
    std::mutex lock_;
    std::string displayName_;
    Display* display_ = nullptr;
};

// Wakes its callback on RandR screen, CRTC and output changes, from a thread with its own X
// connection. A burst of events (one xrandr command sends several) becomes one call.
class RandRWatcher final : public DisplayChangeWatcher {
public:
    explicit RandRWatcher(std::string displayName = {});
    ~RandRWatcher() override;
    void start(std::function<void()> onChange) override;

private:
    struct State;
    std::string displayName_;
    std::unique_ptr<State> state_;
};

}  // namespace norvale
