/*
 * Keeps the newest snapshot and times its delivery: one put asks for a delivery, and later ones
 * replace what waits until take reopens the way.
 */
#include "server/SnapshotMailbox.hpp"

#include <algorithm>
#include <utility>

namespace norvale {

std::optional<SnapshotMailbox::Clock::duration> SnapshotMailbox::put(ServerSnapshot snapshot, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (lastPut_ == snapshot) return std::nullopt;
    lastPut_ = snapshot;
    waiting_ = std::move(snapshot);
    if (onItsWay_) return std::nullopt;
    onItsWay_ = true;
    if (!lastTaken_) return Clock::duration::zero();
    // Taken at 1000 ms and put at 1100 ms, it waits 150 ms; put at 1300 ms, zero.
    return std::max(Clock::duration::zero(), *lastTaken_ + minimumInterval - now);
}

std::optional<ServerSnapshot> SnapshotMailbox::take(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    onItsWay_ = false;
    lastTaken_ = now;
    return std::exchange(waiting_, std::nullopt);
}

}  // namespace norvale
