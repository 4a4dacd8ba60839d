#include "server/SourceThrottle.hpp"

#include <algorithm>

namespace norvale {

SourceThrottle::SourceThrottle(double burst, double interval, Clock::time_point now) : shared_(burst, interval, now) {}

HandshakeThrottle::Decision SourceThrottle::hello(const std::string& address, Clock::time_point now) {
    if (perAddress_.size() > pruneAbove) prune(now);
    auto it = perAddress_.find(address);
    if (it == perAddress_.end()) {
        double burst = std::max(1.0, shared_.burst() / addressShare);
        it = perAddress_.emplace(address, HandshakeThrottle(burst, shared_.interval() * addressShare, now)).first;
    }
    auto own = it->second.hello(now);
    if (own.isRefused()) return own;
    auto shared = shared_.hello(now);
    if (shared.isRefused()) {
        // Nothing is taken from a hello that is not answered.
        it->second.refund(now);
        return shared;
    }
    return Decision::proceed(std::max(own.after(), shared.after()));
}

void SourceThrottle::refund(const std::string& address, Clock::time_point now) {
    shared_.refund(now);
    if (auto it = perAddress_.find(address); it != perAddress_.end()) it->second.refund(now);
}

void SourceThrottle::prune(Clock::time_point now) {
    // A full bucket remembers nothing that a fresh one would not.
    std::erase_if(perAddress_, [now](const auto& entry) { return entry.second.isFull(now); });
    // Past the hard bound the table starts over: every address then has a fresh bucket, and the
    // shared one still holds the host as a whole.
    if (perAddress_.size() > forgetAbove) perAddress_.clear();
}

}  // namespace norvale
