#pragma once
// A main queue driven by the test: work runs only when the test advances it, on the test's thread,
// in time order, so delayed work (fades, debounces, retries) is tested without sleeping.
#include <algorithm>
#include <deque>

#include "kit/MainQueue.hpp"

namespace norvale::test {

class ManualMainQueue final : public MainQueue {
public:
    std::chrono::steady_clock::time_point now{};

    void post(std::function<void()> work) override { postAfter(Duration::zero(), std::move(work)); }
    ScheduledWorkHandle postAfter(Duration delay, std::function<void()> work) override {
        auto handle = std::make_shared<ScheduledWork>();
        items_.push_back({now + delay, seq_++, handle, std::move(work)});
        return handle;
    }
    bool isCurrent() const override { return current; }

    // Runs everything due up to now + `by`, in time order, moving the clock as it goes.
    void advance(Duration by) {
        const auto end = now + by;
        for (;;) {
            auto next = std::min_element(items_.begin(), items_.end(), [](auto& a, auto& b) {
                return a.due != b.due ? a.due < b.due : a.seq < b.seq;
            });
            if (next == items_.end() || next->due > end) break;
            auto item = std::move(*next);
            items_.erase(next);
            now = std::max(now, item.due);
            if (!item.handle->isCancelled()) item.work();
        }
        now = end;
    }
    bool current = true;

private:
    struct Item {
        std::chrono::steady_clock::time_point due;
        uint64_t seq;
        ScheduledWorkHandle handle;
        std::function<void()> work;
    };
    std::deque<Item> items_;
    uint64_t seq_ = 0;
};

}  // namespace norvale::test
