/*
 * Runs an Asio io_context on one thread, which the constructor starts and the destructor joins.
 * Work enters through dispatch, post or a timer, and that thread runs it one piece at a time. The
 * work guard keeps run() from returning while the queue is idle.
 */
#include "kit/SerialQueue.hpp"

#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <pthread.h>

namespace norvale {

SerialQueue::SerialQueue(std::string name) : name_(std::move(name)), io_(1) {
    guard_.emplace(io_.get_executor());
    thread_ = std::thread([this] {
        // Thread names are limited to 15 bytes; keep the most telling tail of the queue name.
        std::string shortName = name_.size() > 15 ? name_.substr(name_.size() - 15) : name_;
        pthread_setname_np(pthread_self(), shortName.c_str());
        io_.run();
    });
}

SerialQueue::~SerialQueue() {
    stop();
    if (thread_.joinable()) thread_.join();
}

void SerialQueue::stop() {
    // Dropping the guard alone would let run() finish what is queued first; io_.stop() makes it
    // return without that.
    guard_.reset();
    io_.stop();
}

void SerialQueue::dispatch(std::function<void()> work) { asio::dispatch(io_, std::move(work)); }

void SerialQueue::post(std::function<void()> work) { asio::post(io_, std::move(work)); }

ScheduledWorkHandle scheduleAfter(asio::io_context& io, std::chrono::steady_clock::duration delay,
                                  std::function<void()> work) {
    auto handle = std::make_shared<ScheduledWork>();
    auto timer = std::make_shared<asio::steady_timer>(io, delay);
    // The handler holds the timer, since destroying a steady_timer cancels its wait.
    timer->async_wait([timer, handle, work = std::move(work)](const std::error_code& ec) {
        if (ec || handle->isCancelled()) return;
        work();
    });
    return handle;
}

ScheduledWorkHandle SerialQueue::postAfter(Duration delay, std::function<void()> work) {
    return scheduleAfter(io_, delay, std::move(work));
}

bool SerialQueue::isCurrent() const { return const_cast<asio::io_context&>(io_).get_executor().running_in_this_thread(); }

}  // namespace norvale
