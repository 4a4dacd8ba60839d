#include "capture/FlowControl.hpp"

#include <algorithm>

namespace norvale {

std::vector<std::uint32_t> FlowControl::expire(double now) {
    std::vector<std::uint32_t> expired;
    for (const auto& entry : inFlight) {
        if (now - entry.sentAt > timeout) expired.push_back(entry.seq);
    }
    if (expired.empty()) return expired;
    std::erase_if(inFlight, [&](const InFlight& entry) { return now - entry.sentAt > timeout; });
    expiredCount += static_cast<std::int64_t>(expired.size());
    return expired;
}

std::vector<double> FlowControl::ack(std::uint32_t seq, double now) {
    // Plain unsigned comparison on purpose: after the counter wraps, an ack of a small number must
    // not clear the old entries near the top of the range; those leave through expire().
    std::vector<double> rtts;
    for (const auto& entry : inFlight) {
        if (entry.seq <= seq) rtts.push_back(now - entry.sentAt);
    }
    std::erase_if(inFlight, [&](const InFlight& entry) { return entry.seq <= seq; });
    return rtts;
}

}  // namespace norvale
