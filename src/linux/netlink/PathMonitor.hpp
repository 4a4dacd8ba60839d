#pragma once
// Tells its owner when the machine's network addresses may have changed. The first update comes
// right after start, so the owner builds its address-dependent state from there.
#include <asio/io_context.hpp>
#include <functional>
#include <memory>

namespace norvale {

class PathMonitor {
public:
    virtual ~PathMonitor() = default;
    // `onUpdate` runs on the io_context the monitor was made with.
    virtual void start(std::function<void()> onUpdate) = 0;
    virtual void cancel() = 0;
};

// An rtnetlink socket watching links and addresses, read on `io` (the host queue).
std::unique_ptr<PathMonitor> makeNetlinkPathMonitor(asio::io_context& io);

}  // namespace norvale
