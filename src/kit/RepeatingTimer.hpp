#pragma once
// A repeating timer: runs its tick every interval on one queue (a SerialQueue or the main queue)
// until stopped or destroyed. The one repeating timer of the host: housekeeping, the cursor, a
// pipeline's frame tick, a test source's frames, the permission poll.
//
// start(), stop() and the destructor run on the timer's queue, as does every tick. A tick whose
// timer already fired when stop() (or a new start()) came is dropped: each tick re-checks the
// generation it was scheduled for. Ticks keep a fixed rate; after a stall longer than one
// interval the timer skips the missed ticks rather than running them in a burst.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "kit/SerialQueue.hpp"

namespace norvale {

class MainQueue;

class RepeatingTimer {
public:
    using Clock = std::chrono::steady_clock;
    using Duration = Clock::duration;

    explicit RepeatingTimer(SerialQueue& queue);
    explicit RepeatingTimer(MainQueue& queue);
    ~RepeatingTimer();
    RepeatingTimer(const RepeatingTimer&) = delete;
    RepeatingTimer& operator=(const RepeatingTimer&) = delete;

    // Runs `tick` first after `first`, then every `every`; replaces a running schedule.
    void start(Duration first, Duration every, std::function<void()> tick);
    void start(Duration every, std::function<void()> tick) { start(every, every, std::move(tick)); }
    void stop();
    bool isRunning() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace norvale
