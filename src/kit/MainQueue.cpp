#include "kit/MainQueue.hpp"

#include <asio/post.hpp>

namespace norvale {

AsioMainQueue::AsioMainQueue() : io_(1) { guard_.emplace(io_.get_executor()); }

AsioMainQueue::~AsioMainQueue() {
    stop();
    if (thread_.joinable()) thread_.join();
}

void AsioMainQueue::post(std::function<void()> work) { asio::post(io_, std::move(work)); }

ScheduledWorkHandle AsioMainQueue::postAfter(Duration delay, std::function<void()> work) {
    return scheduleAfter(io_, delay, std::move(work));
}

bool AsioMainQueue::isCurrent() const { return const_cast<asio::io_context&>(io_).get_executor().running_in_this_thread(); }

void AsioMainQueue::run() { io_.run(); }

void AsioMainQueue::runInBackground() {
    thread_ = std::thread([this] { io_.run(); });
}

void AsioMainQueue::stop() {
    guard_.reset();
    io_.stop();
    // A handler may be running on the background thread, holding what the caller is about to release
    // (perhaps the last owner of this queue, whose destructor would then join its own thread).
    // Returning only once it has finished makes "stop, then tear down" safe.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

}  // namespace norvale
