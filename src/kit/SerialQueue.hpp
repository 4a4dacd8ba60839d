#pragma once
// A named serial queue: one asio::io_context run by one thread of its own. The host queue
// "app.norvale.host" is one of these; it owns every connection's reads and writes and all server
// and session state, so nothing on it needs a lock.
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

namespace norvale {

// What postAfter returns: cancel() makes sure the work does not run, if it has not started yet.
// A fired Asio timer still runs its handler after cancel(), so the handler checks this flag.
class ScheduledWork {
public:
    void cancel() { cancelled_.store(true); }
    bool isCancelled() const { return cancelled_.load(); }

private:
    std::atomic<bool> cancelled_{false};
};
using ScheduledWorkHandle = std::shared_ptr<ScheduledWork>;

// Runs `work` on `io` after `delay` unless the returned handle is cancelled first.
ScheduledWorkHandle scheduleAfter(asio::io_context& io, std::chrono::steady_clock::duration delay,
                                  std::function<void()> work);

class SerialQueue {
public:
    using Duration = std::chrono::steady_clock::duration;

    explicit SerialQueue(std::string name);
    // Stops the queue and joins its thread; pending work is dropped. Never call it on the queue.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& name() const { return name_; }
    asio::io_context& context() { return io_; }
    asio::io_context::executor_type executor() { return io_.get_executor(); }

    // Runs `work` at once when called on the queue, otherwise posts it.
    void dispatch(std::function<void()> work);
    // Always runs `work` later, after what is already queued.
    void post(std::function<void()> work);
    ScheduledWorkHandle postAfter(Duration delay, std::function<void()> work);
    bool isCurrent() const;

    // Runs `work` on the queue and waits for its result (inline when already on the queue).
    // For start-up, shutdown and tests; never from a thread the queue itself waits on.
    template <typename F> auto sync(F&& work) -> std::invoke_result_t<F> {
        using R = std::invoke_result_t<F>;
        if (isCurrent()) return work();
        std::packaged_task<R()> task(std::forward<F>(work));
        auto future = task.get_future();
        post([&task] { task(); });
        return future.get();
    }

    // Stops running work; the thread ends. Safe to call more than once, from any thread.
    void stop();

private:
    std::string name_;
    asio::io_context io_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard_;
    std::thread thread_;
};

}  // namespace norvale
