#include "kit/MainQueue.hpp"

#include <asio/post.hpp>
#include <asio/posix/stream_descriptor.hpp>

namespace norvale {

namespace {

// Asio's reactor reports a descriptor when it becomes readable, so each call is expected to read it
// dry. A wait already completed when the watch goes finds it stopped through the state it holds.
class AsioDescriptorWatch final : public DescriptorWatch {
public:
    AsioDescriptorWatch(asio::io_context& io, int fd, std::function<void()> readable)
        : state_(std::make_shared<State>(io, fd, std::move(readable))) {
        wait(state_);
    }
    ~AsioDescriptorWatch() override {
        state_->watching = false;
        // Lets the reactor go of the descriptor without closing it; the pending wait ends aborted.
        state_->descriptor.release();
    }

private:
    struct State {
        State(asio::io_context& io, int fd, std::function<void()> readable)
            : descriptor(io, fd), readable(std::move(readable)) {}
        asio::posix::stream_descriptor descriptor;
        std::function<void()> readable;
        bool watching = true;
    };

    static void wait(const std::shared_ptr<State>& state) {
        state->descriptor.async_wait(asio::posix::descriptor_base::wait_read, [state](const std::error_code& error) {
            if (error || !state->watching) return;
            state->readable();
            if (state->watching) wait(state);
        });
    }

    std::shared_ptr<State> state_;
};

}  // namespace

AsioMainQueue::AsioMainQueue() : io_(1) { guard_.emplace(io_.get_executor()); }

AsioMainQueue::~AsioMainQueue() {
    stop();
    if (thread_.joinable()) thread_.join();
}

void AsioMainQueue::post(std::function<void()> work) { asio::post(io_, std::move(work)); }

ScheduledWorkHandle AsioMainQueue::postAfter(Duration delay, std::function<void()> work) {
    return scheduleAfter(io_, delay, std::move(work));
}

DescriptorWatchHandle AsioMainQueue::watchReadable(int fd, std::function<void()> readable) {
    return std::make_unique<AsioDescriptorWatch>(io_, fd, std::move(readable));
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
