#pragma once
// The hand-over of the server's snapshot from the host queue to the main queue. Only the latest
// snapshot waits and at most one delivery is on its way, no sooner than `minimumInterval` after the
// one before: a burst of changes (connections opening and closing by the thousand) costs the main
// queue a few deliveries a second, never one per change, and the host queue never piles up work
// for it. A snapshot equal to the last one put changes nothing the views show and is dropped.
//
// The time is given by the caller. put() runs on the host queue, take() on the main queue; both
// under the mailbox's lock.
#include <chrono>
#include <mutex>
#include <optional>

#include "server/ServerSnapshot.hpp"

namespace norvale {

class SnapshotMailbox {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto minimumInterval = std::chrono::milliseconds(250);

    // Keeps `snapshot` for the next delivery, in place of any still waiting. Answers the delay after
    // which the caller should have the main queue take() it, or nothing when no delivery is needed
    // (one is on its way already, or the snapshot equals the last one put).
    std::optional<Clock::duration> put(ServerSnapshot snapshot, Clock::time_point now);
    // The snapshot waiting, if any; the next delivery comes no sooner than `minimumInterval` after `now`.
    std::optional<ServerSnapshot> take(Clock::time_point now);

private:
    std::mutex mutex_;
    std::optional<ServerSnapshot> lastPut_;
    std::optional<ServerSnapshot> waiting_;
    bool onItsWay_ = false;
    std::optional<Clock::time_point> lastTaken_;
};

}  // namespace norvale
