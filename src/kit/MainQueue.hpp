#pragma once
// The main queue: where the display list reloads, the clipboard, the running applications and the
// virtual displays live. The views bring a Qt implementation; headless runs and tests use
// AsioMainQueue.
#include <asio/io_context.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "kit/SerialQueue.hpp"

namespace norvale {

// What watchReadable returns: dropping it ends the watch, also from within its own call.
class DescriptorWatch {
public:
    virtual ~DescriptorWatch() = default;
};
using DescriptorWatchHandle = std::unique_ptr<DescriptorWatch>;

class MainQueue {
public:
    using Duration = std::chrono::steady_clock::duration;
    virtual ~MainQueue() = default;
    virtual void post(std::function<void()> work) = 0;
    virtual ScheduledWorkHandle postAfter(Duration delay, std::function<void()> work) = 0;
    virtual bool isCurrent() const = 0;
    // Calls `readable` on this queue when `fd` has something to read (or has hung up or failed),
    // until the handle is dropped; `readable` reads until the descriptor would block, or it may not be
    // called again for what is left. Made and dropped on this queue; the descriptor stays the
    // caller's, and open while it is watched.
    virtual DescriptorWatchHandle watchReadable(int fd, std::function<void()> readable) = 0;
};

class AsioMainQueue final : public MainQueue {
public:
    AsioMainQueue();
    ~AsioMainQueue() override;

    void post(std::function<void()> work) override;
    ScheduledWorkHandle postAfter(Duration delay, std::function<void()> work) override;
    bool isCurrent() const override;
    DescriptorWatchHandle watchReadable(int fd, std::function<void()> readable) override;

    // Runs the queue on the calling thread (the process's main thread) until stop().
    void run();
    // Or on a thread of its own, for tests.
    void runInBackground();
    // Stops running work. Called off the background thread, it returns once that thread has ended,
    // so no handler is running any more.
    void stop();
    asio::io_context& context() { return io_; }

private:
    asio::io_context io_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard_;
    std::thread thread_;
};

}  // namespace norvale
