/*
 * Calls a function repeatedly on a queue by posting one delayed piece of work at a time, each of
 * which posts its successor. The shared State outlives a single callback, while queued work holds
 * it only weakly, so a destroyed timer is not kept alive by its queue. Nothing here locks, so
 * starting, stopping and destroying belong on the queue that runs the ticks.
 */
#include "kit/RepeatingTimer.hpp"

#include "kit/MainQueue.hpp"

namespace norvale {

struct RepeatingTimer::State : std::enable_shared_from_this<State> {
    std::function<ScheduledWorkHandle(Duration, std::function<void()>)> schedule;
    std::function<void()> tick;
    Duration every{};
    Clock::time_point due;
    ScheduledWorkHandle pending;
    // Raised by each cancel(), so work armed before a stop or restart sees a different number and
    // does nothing, even if it was already due to run.
    uint64_t generation = 0;
    bool running = false;

    void arm() {
        std::weak_ptr<State> weak = weak_from_this();
        const uint64_t armed = generation;
        auto delay = std::max(Duration::zero(), due - Clock::now());
        pending = schedule(delay, [weak, armed] {
            auto self = weak.lock();
            if (!self || !self->running || self->generation != armed) return;
            self->due += self->every;
            // Due times advance from the planned time, so small delays do not add up: with a
            // period of 100 ms, a tick due at 1000 that runs at 1030 is followed by one at 1100.
            // If it runs at 1250 instead, the missed ticks are skipped and the next is due at
            // 1350.
            if (auto now = Clock::now(); self->due < now) self->due = now + self->every;
            self->arm();
            // The tick may stop or restart the timer; the next one then finds a newer generation.
            auto tick = self->tick;
            // Called through a copy, because a restart from inside the tick replaces the stored
            // function while it is still running.
            tick();
        });
    }

    void cancel() {
        ++generation;
        running = false;
        if (pending) pending->cancel();
        pending.reset();
    }
};

RepeatingTimer::RepeatingTimer(SerialQueue& queue) : state_(std::make_shared<State>()) {
    // The queue is held by reference and must outlive the timer's use of it.
    state_->schedule = [&queue](Duration delay, std::function<void()> work) {
        return queue.postAfter(delay, std::move(work));
    };
}

RepeatingTimer::RepeatingTimer(MainQueue& queue) : state_(std::make_shared<State>()) {
    state_->schedule = [&queue](Duration delay, std::function<void()> work) {
        return queue.postAfter(delay, std::move(work));
    };
}

RepeatingTimer::~RepeatingTimer() { state_->cancel(); }

void RepeatingTimer::start(Duration first, Duration every, std::function<void()> tick) {
    state_->cancel();
    state_->tick = std::move(tick);
    state_->every = every;
    state_->due = Clock::now() + first;
    state_->running = true;
    state_->arm();
}

void RepeatingTimer::stop() { state_->cancel(); }

bool RepeatingTimer::isRunning() const { return state_->running; }

}  // namespace norvale
