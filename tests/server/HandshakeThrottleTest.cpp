#include "server/HandshakeThrottle.hpp"
#include "server/SourceThrottle.hpp"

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


TEST(SourceThrottle, OneAddressCannotSpendTheSharedBucket) {
    SourceThrottle t(20, 3.0, t0);
    // A quarter of the burst at once, then one more after a quarter-rate interval; the rest refused.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(t.hello("192.0.2.9", t0), Decision::proceed(0)) << i;
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(t.hello("192.0.2.9", t0).isRefused()) << i;
    EXPECT_DOUBLE_EQ(t.shared().tokens(), 15);
    // Another address is answered at once, for as long as the shared bucket lasts.
    EXPECT_EQ(t.hello("192.0.2.1", t0), Decision::proceed(0));

    // The flooding address earns back at a quarter of the host's rate.
    EXPECT_TRUE(t.hello("192.0.2.9", t0 + 3s).isRefused());
    EXPECT_EQ(t.hello("192.0.2.9", t0 + 12s), Decision::proceed(0));
}

TEST(SourceThrottle, SignInRefundsBothBucketsAndARefusalByTheSharedOneTakesNothing) {
    SourceThrottle t(4, 3.0, t0);  // one hello per address
    ASSERT_EQ(t.hello("a", t0), Decision::proceed(0));
    t.refund("a", t0);
    ASSERT_EQ(t.hello("a", t0), Decision::proceed(0));

    // Drain the shared bucket from other addresses until it refuses.
    EXPECT_EQ(t.hello("b", t0), Decision::proceed(0));
    EXPECT_EQ(t.hello("c", t0), Decision::proceed(0));
    EXPECT_EQ(t.hello("d", t0), Decision::proceed(0));
    EXPECT_EQ(t.hello("e", t0), Decision::proceed(3));
    EXPECT_TRUE(t.hello("f", t0).isRefused());
    // "f" was refused by the shared bucket, so its own still holds its one hello for later.
    t.refund("a", t0);
    t.refund("b", t0);
    EXPECT_EQ(t.hello("f", t0), Decision::proceed(0));
    EXPECT_TRUE(t.hello("f", t0).isRefused());
}

TEST(SourceThrottle, ForgetsAddressesWhoseBucketRefilled) {
    SourceThrottle t(20, 0.001, t0);
    for (size_t i = 0; i <= SourceThrottle::pruneAbove; ++i) t.hello("10.0.0." + std::to_string(i), t0);
    EXPECT_EQ(t.addressCount(), SourceThrottle::pruneAbove + 1);
    t.hello("192.0.2.1", t0 + 1s);
    EXPECT_EQ(t.addressCount(), 1u);
}

}  // namespace
