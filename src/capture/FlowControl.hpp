#pragma once

#include <cstdint>
#include <vector>

namespace norvale {

// The window of frames sent but not yet acknowledged by the device. Pure value logic: the
// pipeline hands in the current uptime so that tests need no clock.
struct FlowControl {
    struct InFlight {
        std::uint32_t seq = 0;
        double sentAt = 0;
        std::int64_t bytes = 0;

        bool operator==(const InFlight&) const = default;
    };

    int maxInFlight = 2;
    double timeout = 2.0;
    std::vector<InFlight> inFlight;
    std::uint32_t nextSeq = 0;  // unsigned arithmetic wraps 4294967295 -> 0 by itself
    std::int64_t expiredCount = 0;

    // Removes every entry older than `timeout` (strictly) and returns their numbers in window order.
    std::vector<std::uint32_t> expire(double now);

    // Cumulative acknowledgement: everything numbered at or below `seq` leaves the window.
    // Returns the round-trip time of each removed entry, in window order.
    std::vector<double> ack(std::uint32_t seq, double now);

    bool operator==(const FlowControl&) const = default;
};

}  // namespace norvale
