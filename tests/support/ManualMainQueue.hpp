#pragma once
// A main queue that a test turns by hand on a clock it sets: posted work waits until runReady() or
// advance(), and delayed work runs once the clock has passed its time. Other threads may post to it;
// everything runs on the test's thread, which counts as the main queue.
#include <algorithm>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "kit/MainQueue.hpp"

namespace norvale::test {

class ManualMainQueue final : public MainQueue {
public:
    void post(std::function<void()> work) override {
        std::lock_guard guard(lock_);
        ready_.push_back(std::move(work));
    }

    ScheduledWorkHandle postAfter(Duration delay, std::function<void()> work) override {
        auto handle = std::make_shared<ScheduledWork>();
        std::lock_guard guard(lock_);
        timers_.push_back(Timer{now_ + delay, sequence_++, handle, std::move(work)});
        return handle;
    }

    bool isCurrent() const override { return true; }

    // Turned by hand, it never waits on a descriptor.
    DescriptorWatchHandle watchReadable(int, std::function<void()>) override {
        throw std::logic_error("a ManualMainQueue watches no descriptor");
    }

    // Runs posted work, also work posted meanwhile, until none is left.
    void runReady() {
        for (;;) {
            std::function<void()> work;
            {
                std::lock_guard guard(lock_);
                if (ready_.empty()) return;
                work = std::move(ready_.front());
                ready_.pop_front();
            }
            work();
        }
    }

    // Moves the clock on, running every timer that falls due in the order of its time, and the
    // posted work around them.
    void advance(Duration by) {
        const Duration until = now_ + by;
        runReady();
        for (;;) {
            Timer next;
            {
                std::lock_guard guard(lock_);
                auto due = std::min_element(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
                    return a.at != b.at ? a.at < b.at : a.sequence < b.sequence;
                });
                if (due == timers_.end() || due->at > until) break;
                next = std::move(*due);
                timers_.erase(due);
                now_ = next.at;
            }
            if (!next.handle->isCancelled()) next.work();
            runReady();
        }
        now_ = until;
    }

    // Posted work that has not run.
    size_t pendingWork() const {
        std::lock_guard guard(lock_);
        return ready_.size();
    }

    // Timers neither run nor cancelled.
    size_t pendingTimers() const {
        std::lock_guard guard(lock_);
        return size_t(std::count_if(timers_.begin(), timers_.end(), [](const Timer& t) { return !t.handle->isCancelled(); }));
    }

private:
    struct Timer {
        Duration at{};
        uint64_t sequence = 0;
        ScheduledWorkHandle handle;
        std::function<void()> work;
    };
    mutable std::mutex lock_;
    std::deque<std::function<void()>> ready_;
    std::vector<Timer> timers_;
    Duration now_{};
    uint64_t sequence_ = 0;
};

}  // namespace norvale::test
