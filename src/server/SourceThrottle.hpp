#pragma once
// The handshake throttle with a bucket per source (ConnectionRoom::sourceOf: an address, an IPv6
// peer by its /64) in front of the host's shared one. One source alone can never spend the shared
// bucket: its own holds a quarter of the burst and earns back at a quarter of the rate, so however
// hard it pushes, a device on another address still has most of the shared bucket for its hello.
// A hello must pass both; a device that signs in hands the token back to both.
//
// A value owned by the host server, read and changed on the host queue only.
#include <chrono>
#include <cstddef>
#include <map>
#include <string>

#include "server/HandshakeThrottle.hpp"

namespace norvale {

class SourceThrottle {
public:
    using Clock = HandshakeThrottle::Clock;
    using Decision = HandshakeThrottle::Decision;

    // An address's share of the host's bucket.
    static constexpr double addressShare = 4;
    // Past this many remembered addresses, those whose bucket has filled up again are forgotten.
    static constexpr size_t pruneAbove = 256;
    static constexpr size_t forgetAbove = 4096;

    SourceThrottle(double burst, double interval, Clock::time_point now);

    Decision hello(const std::string& address, Clock::time_point now);
    void refund(const std::string& address, Clock::time_point now);

    const HandshakeThrottle& shared() const { return shared_; }
    size_t addressCount() const { return perAddress_.size(); }

private:
    void prune(Clock::time_point now);

    HandshakeThrottle shared_;
    std::map<std::string, HandshakeThrottle> perAddress_;
};

}  // namespace norvale
