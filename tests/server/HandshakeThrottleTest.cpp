#include "server/HandshakeThrottle.hpp"

#include <gtest/gtest.h>

#include "config/AppConfig.hpp"

using namespace norvale;
using namespace std::chrono_literals;
using Decision = HandshakeThrottle::Decision;

namespace {

const HandshakeThrottle::Clock::time_point t0{};

TEST(HandshakeThrottle, BurstThenOneDelayedThenRefused) {
    HandshakeThrottle t(20, 3.0, t0);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(t.hello(t0), Decision::proceed(0)) << i;
    EXPECT_EQ(t.hello(t0), Decision::proceed(3));
    EXPECT_EQ(t.hello(t0), Decision::refuse());
    // A refusal takes nothing: the balance stays at the promise of the 21st hello.
    EXPECT_DOUBLE_EQ(t.tokens(), -1);
    EXPECT_EQ(t.hello(t0), Decision::refuse());

    // Three seconds later one token has been earned back, which the 21st already holds.
    EXPECT_EQ(t.hello(t0 + 3s), Decision::proceed(3));
    EXPECT_EQ(t.hello(t0 + 3s), Decision::refuse());
}

TEST(HandshakeThrottle, RefundsReturnTokensButNeverOverfill) {
    auto t = HandshakeThrottle(double(AppConfig{}.handshakeBurst), AppConfig{}.handshakeInterval, t0);
    t.refund(t0);
    EXPECT_DOUBLE_EQ(t.tokens(), 20);

    for (int i = 0; i < 20; ++i) t.hello(t0);
    for (int i = 0; i < 20; ++i) t.refund(t0);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(t.hello(t0), Decision::proceed(0)) << i;
    EXPECT_EQ(t.hello(t0), Decision::proceed(3));
}

TEST(HandshakeThrottle, RefillIsCappedAndIgnoresAClockGoingBack) {
    HandshakeThrottle t(2, 1.0, t0 + 100s);
    t.hello(t0 + 100s);
    t.hello(t0 + 100s);
    // Going back earns nothing and moves the reference back, so the next
    // moment forward is measured from there.
    EXPECT_EQ(t.hello(t0 + 50s), Decision::proceed(1));
    EXPECT_DOUBLE_EQ(t.tokens(), -1);
    // A long pause fills the bucket only up to its burst.
    t.refund(t0 + 1000s);
    EXPECT_DOUBLE_EQ(t.tokens(), 2);
    EXPECT_EQ(t.hello(t0 + 1000s + 500ms), Decision::proceed(0));
}

TEST(HandshakeThrottle, ConfiguredValuesAreClamped) {
    struct Case {
        double burst, interval;
        double wantBurst, wantInterval;
        Decision secondHello;
    };
    const Case cases[] = {
        {0, 3.0, 1, 3.0, Decision::proceed(3)},
        {1.5, 3.0, 1, 3.0, Decision::proceed(3)},
        {0, 6.0, 1, 6.0, Decision::refuse()},
        {-4, 5.0, 1, 5.0, Decision::proceed(5)},
        {1, 0.0, 1, 0.001, Decision::proceed(0.001)},
        {2, 3.0, 2, 3.0, Decision::proceed(0)},
    };
    for (const auto& c : cases) {
        HandshakeThrottle t(c.burst, c.interval, t0);
        EXPECT_EQ(t.burst(), c.wantBurst) << c.burst;
        EXPECT_EQ(t.interval(), c.wantInterval) << c.interval;
        EXPECT_EQ(t.maxWait(), 5.0);
        EXPECT_EQ(t.hello(t0), Decision::proceed(0));
        EXPECT_EQ(t.hello(t0), c.secondHello) << c.burst << " " << c.interval;
    }
}

}  // namespace
