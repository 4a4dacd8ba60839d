#pragma once
// Tells its owner when the machine's network addresses may have changed. The first update comes
// right after start, so the owner builds its address-dependent state from there. The wiring hands
// the server the platform's monitor (rtnetlink on Linux).
#include <functional>

namespace norvale {

class PathMonitor {
public:
    virtual ~PathMonitor() = default;
    // `onUpdate` runs on the io_context the monitor was made with.
    virtual void start(std::function<void()> onUpdate) = 0;
    virtual void cancel() = 0;
};

}  // namespace norvale
