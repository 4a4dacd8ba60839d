/*
 * Meters handshakes by crediting tokens for elapsed time whenever it is asked, so no timer runs.
 * The balance may go below zero: an admitted hello in a crowd books a later turn, while a refused
 * one books nothing.
 */
#include "server/HandshakeThrottle.hpp"

#include <algorithm>

namespace norvale {

HandshakeThrottle::HandshakeThrottle(double burst, double interval, Clock::time_point now)
    : burst_(burst < 2 ? 1.0 : burst),
      interval_(std::max(0.001, interval)),
      tokens_(burst_),
      updated_(now) {}

void HandshakeThrottle::refill(Clock::time_point now) {
    // A clock that went back earns nothing.
    double elapsed = std::max(0.0, std::chrono::duration<double>(now - updated_).count());
    tokens_ = std::min(burst_, tokens_ + elapsed / interval_);
    updated_ = now;
}

HandshakeThrottle::Decision HandshakeThrottle::hello(Clock::time_point now) {
    refill(now);
    // With burst 1 and interval 2, four hellos at once find 1, 0, -1 and -2 tokens: three wait 0,
    // 2 and 4 seconds, and the fourth would wait 6, over the default limit of 5.
    double wait = tokens_ >= 1 ? 0.0 : (1 - tokens_) * interval_;
    if (wait > maxWait_) return Decision::refuse();
    tokens_ -= 1;
    return Decision::proceed(wait);
}

double HandshakeThrottle::tokensAt(Clock::time_point now) const {
    double elapsed = std::max(0.0, std::chrono::duration<double>(now - updated_).count());
    return tokens_ + elapsed / interval_;
}

bool HandshakeThrottle::isFull(Clock::time_point now) const { return tokensAt(now) >= burst_; }

bool HandshakeThrottle::hasToken(Clock::time_point now) const { return tokensAt(now) >= 1; }

void HandshakeThrottle::refund(Clock::time_point now) {
    refill(now);
    tokens_ = std::min(tokens_ + 1, burst_);
}

}  // namespace norvale
