#pragma once
// A token bucket over every connection of the host. Hellos that arrive in a crowd are spaced out,
// and refused once the promised delay would grow too long; a device that signs in hands its token
// back, so only connections that never sign in drain the bucket.
#include <chrono>


namespace norvale {

class HandshakeThrottle {
public:
    using Clock = std::chrono::steady_clock;

    class Decision {
    public:
        static Decision proceed(double afterSeconds) { return Decision(false, afterSeconds); }
        static Decision refuse() { return Decision(true, 0); }
        bool isRefused() const { return refused_; }
        // Seconds to wait before answering the hello; 0 means at once. Meaningless when refused.
        double after() const { return after_; }
        bool operator==(const Decision&) const = default;

    private:
        Decision(bool refused, double after) : refused_(refused), after_(after) {}
        bool refused_;
        double after_;
    };

    static constexpr double defaultMaxWait = 5.0;

    // A burst below 2 holds one handshake; an interval below a millisecond counts as one.
    HandshakeThrottle(double burst, double interval, Clock::time_point now);

    Decision hello(Clock::time_point now);
    void refund(Clock::time_point now);
    // Whether the bucket would be full at `now`, or hold a whole handshake; changes nothing.
    bool isFull(Clock::time_point now) const;
    bool hasToken(Clock::time_point now) const;

    double burst() const { return burst_; }
    double interval() const { return interval_; }
    double maxWait() const { return maxWait_; }
    double tokens() const { return tokens_; }

private:
    void refill(Clock::time_point now);
    double tokensAt(Clock::time_point now) const;

    double burst_;
    double interval_;
    double maxWait_ = defaultMaxWait;
    double tokens_;
    Clock::time_point updated_;
};

}  // namespace norvale
