#include "server/HandshakeThrottle.hpp"
#include "server/SourceThrottle.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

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


using Lane = SourceThrottle::Lane;
using Answer = SourceThrottle::Answer;

}  // namespace

namespace norvale {
void PrintTo(const HandshakeThrottle::Decision& d, std::ostream* os) {
    if (d.isRefused()) *os << "refuse";
    else *os << "proceed(" << d.after() << ")";
}
void PrintTo(const SourceThrottle::Answer& a, std::ostream* os) {
    PrintTo(a.decision, os);
    *os << (a.lane == SourceThrottle::Lane::known ? " known" : a.lane == SourceThrottle::Lane::quiet ? " quiet" : " shared");
}
}  // namespace norvale

namespace {

TEST(SourceThrottle, OneAddressCannotSpendTheSharedBucket) {
    SourceThrottle t(20, 3.0, t0);
    // A quarter of the burst at once, then one more after a quarter-rate interval; the rest refused.
    for (int i = 0; i < 5; ++i) ASSERT_FALSE(t.hello("192.0.2.9", t0).decision.isRefused()) << i;
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(t.hello("192.0.2.9", t0).decision.isRefused()) << i;
    // Its first hello was a newcomer's, the other four came out of the shared bucket.
    EXPECT_DOUBLE_EQ(t.shared().tokens(), 16);
    // Another address is answered at once.
    EXPECT_EQ(t.hello("192.0.2.1", t0), (Answer{Decision::proceed(0), Lane::quiet}));

    // The flooding address earns back at a quarter of the host's rate.
    EXPECT_TRUE(t.hello("192.0.2.9", t0 + 3s).decision.isRefused());
    EXPECT_EQ(t.hello("192.0.2.9", t0 + 12s), (Answer{Decision::proceed(0), Lane::shared}));
}

TEST(SourceThrottle, SignInRefundsBothBucketsAndARefusalByTheSharedOneTakesNothing) {
    SourceThrottle t(4, 3.0, t0);  // one hello per address
    // Every address asked a moment ago and was given its token back: none is a newcomer.
    for (auto source : {"a", "b", "c", "d", "e", "f"}) t.refund(source, t.hello(source, t0).lane, t0);
    auto at = t0 + 1s;
    ASSERT_EQ(t.hello("a", at), (Answer{Decision::proceed(0), Lane::shared}));
    t.refund("a", Lane::shared, at);
    ASSERT_EQ(t.hello("a", at), (Answer{Decision::proceed(0), Lane::shared}));

    // Drain the shared bucket from other addresses until it refuses.
    EXPECT_EQ(t.hello("b", at).decision, Decision::proceed(0));
    EXPECT_EQ(t.hello("c", at).decision, Decision::proceed(0));
    EXPECT_EQ(t.hello("d", at).decision, Decision::proceed(0));
    EXPECT_EQ(t.hello("e", at).decision, Decision::proceed(3));
    EXPECT_TRUE(t.hello("f", at).decision.isRefused());
    // "f" was refused by the shared bucket, so its own still holds its one hello for later.
    t.refund("a", Lane::shared, at);
    t.refund("b", Lane::shared, at);
    EXPECT_EQ(t.hello("f", at), (Answer{Decision::proceed(0), Lane::shared}));
    EXPECT_TRUE(t.hello("f", at).decision.isRefused());
}

TEST(SourceThrottle, ForgetsAddressesWhoseBucketRefilledAndThatWentQuiet) {
    SourceThrottle t(20, 0.001, t0);
    for (size_t i = 0; i <= SourceThrottle::pruneAbove; ++i) t.hello("10.0.0." + std::to_string(i), t0);
    EXPECT_EQ(t.addressCount(), SourceThrottle::pruneAbove + 1);
    // Refilled, but asked too lately to be a newcomer again: still remembered.
    t.hello("192.0.2.1", t0 + 1s);
    EXPECT_EQ(t.addressCount(), SourceThrottle::pruneAbove + 2);
    t.hello("192.0.2.2", t0 + 1min);
    EXPECT_EQ(t.addressCount(), 1u);
}

TEST(SourceThrottle, RemembersABoundedNumberOfSignedInSources) {
    SourceThrottle t(20, 3.0, t0);
    for (size_t i = 0; i <= SourceThrottle::rememberedSignIns; ++i) {
        auto source = "10.0.1." + std::to_string(i);
        auto at = t0 + std::chrono::seconds(i);
        t.signedIn(source, t.hello(source, at).lane, at);
    }
    EXPECT_FALSE(t.isKnown("10.0.1.0"));
    EXPECT_TRUE(t.isKnown("10.0.1.1"));
    EXPECT_TRUE(t.isKnown("10.0.1." + std::to_string(SourceThrottle::rememberedSignIns)));
    auto later = t0 + 1h;
    EXPECT_EQ(t.hello("10.0.1.1", later).lane, Lane::known);
    EXPECT_EQ(t.hello("10.0.1.0", later).lane, Lane::quiet);
}

TEST(SourceThrottle, WhatALaneCannotAnswerAtOnceTheSharedBucketDoesAndRefundsGoWhereTheyCameFrom) {
    SourceThrottle t(4, 3.0, t0);  // the newcomers' lane holds one hello
    EXPECT_EQ(t.hello("a", t0), (Answer{Decision::proceed(0), Lane::quiet}));
    // The newcomers' lane would make "b" wait; the shared bucket need not.
    EXPECT_EQ(t.hello("b", t0), (Answer{Decision::proceed(0), Lane::shared}));
    EXPECT_DOUBLE_EQ(t.shared().tokens(), 3);
    t.refund("a", Lane::quiet, t0);
    EXPECT_EQ(t.hello("c", t0), (Answer{Decision::proceed(0), Lane::quiet}));
    EXPECT_DOUBLE_EQ(t.shared().tokens(), 3);

    // Newcomers empty the shared bucket too; then the next waits for its own lane, the one after
    // for the shared bucket, and the last is refused by both.
    for (auto source : {"f", "g", "h"}) EXPECT_EQ(t.hello(source, t0), (Answer{Decision::proceed(0), Lane::shared}));
    EXPECT_EQ(t.hello("d", t0), (Answer{Decision::proceed(3), Lane::quiet}));
    EXPECT_EQ(t.hello("e", t0), (Answer{Decision::proceed(3), Lane::shared}));
    EXPECT_TRUE(t.hello("x", t0).decision.isRefused());
}

// While the host cannot read or keep its trusted devices it answers every sign-in with "try again",
// and the source gets its own token back. A device that tries again a second after each answer keeps
// being answered, even two behind the address they signed in from; a source that asks faster gets
// no more than the host's lanes give, however hard it pushes.
TEST(SourceThrottle, ATryAgainOfTheHostsOwnGivesTheSourceItsTokenBackButNotTheLane) {
    struct Asker {
        HandshakeThrottle::Clock::time_point next;
        // Asks again a second after its answer (a device), or once a second whatever happens.
        bool waitsForAnswer;
    };
    const struct Case {
        const char* what;
        std::vector<Asker> askers;
        // A device signed in from the address before (its lane is then the known sources').
        bool signedInBefore;
        bool everyOneAnswered;
    } cases[] = {
        {"one device", {{t0, true}}, false, true},
        {"two devices at the address they signed in from", {{t0, true}, {t0 + 300ms, true}}, true, true},
        {"a source asking four times a second",
         {{t0, false}, {t0 + 250ms, false}, {t0 + 500ms, false}, {t0 + 750ms, false}}, false, false},
        {"a flood of a hundred a second", std::vector<Asker>(100, Asker{t0, false}), false, false},
    };
    constexpr int seconds = 60;
    const auto end = t0 + std::chrono::seconds(seconds);
    for (const auto& c : cases) {
        SourceThrottle t(20, 3.0, t0);
        if (c.signedInBefore) t.signedIn("192.0.2.7", t.hello("192.0.2.7", t0 - 1min).lane, t0 - 1min);
        auto askers = c.askers;
        int hellos = 0, answered = 0;
        for (;;) {
            auto& asker = *std::min_element(askers.begin(), askers.end(),
                                            [](const Asker& a, const Asker& b) { return a.next < b.next; });
            const auto now = asker.next;
            if (now >= end) break;
            ++hellos;
            auto answer = t.hello("192.0.2.7", now);
            auto answeredAt = now;
            if (!answer.decision.isRefused()) {
                ++answered;
                answeredAt += std::chrono::duration_cast<HandshakeThrottle::Clock::duration>(
                    std::chrono::duration<double>(answer.decision.after()));
                t.hostBusy("192.0.2.7", answeredAt);
            }
            asker.next = (asker.waitsForAnswer ? answeredAt : now) + 1s;
        }
        if (c.everyOneAnswered) {
            EXPECT_EQ(answered, hellos) << c.what;
            // At the pace of a lane at least.
            EXPECT_GE(answered, seconds / 3) << c.what;
        }
        // Never more than the lanes give, 20 at once and one every 3 s each: the shared one, and the
        // known sources' or a newcomer's first hello.
        EXPECT_LE(answered, 20 + seconds / 3 + (c.signedInBefore ? 20 + seconds / 3 : 1) + 1) << c.what;
        EXPECT_EQ(t.hello("198.51.100.1", end), (Answer{Decision::proceed(0), Lane::quiet})) << c.what;
    }
}

// A crowd of sources sends hellos that never sign in, as fast as it likes (the host's defaults: 20
// at once, one every 3 s). Meanwhile a device paired before, on its own address, signs in once a
// second, and every 3 s a new device on an address never seen asks to pair. Each is let in when told
// to proceed within the longest wait.
struct Crowd {
    // Sources that keep asking, and the hellos they send together every 10 ms.
    int sources;
    int hellosPerTick;
    // A crowd that also makes each hello look like a newcomer's: one from a source never seen before
    // every this many 10 ms (0: none).
    int newSourceEvery = 0;
};

struct Turns {
    int paired = 0, pairedTries = 0;
    int fresh = 0, freshTries = 0;
    int crowdAnswered = 0;
};

// During an outage (the host cannot read its trusted devices) every answered hello ends in "try
// again", the crowd's included, and the paired device tries again a second after each answer.
Turns underCrowd(const Crowd& crowd, std::chrono::seconds length, bool outage) {
    SourceThrottle t(20, 3.0, t0);
    // The paired device signed in once, before the crowd came.
    t.signedIn("192.0.2.1", t.hello("192.0.2.1", t0 - 1min).lane, t0 - 1min);
    Turns turns;
    int next = 0, crowdNewcomers = 0;
    auto pairedNext = t0 + 500ms;
    const auto answered = [&](const std::string& source, const SourceThrottle::Answer& answer,
                              HandshakeThrottle::Clock::time_point now) {
        if (answer.decision.isRefused()) return false;
        if (outage) t.hostBusy(source, now);
        return true;
    };
    const int ticks = int(length / 10ms);
    for (int tick = 0; tick < ticks; ++tick) {
        auto now = t0 + tick * 10ms;
        for (int i = 0; i < crowd.hellosPerTick; ++i) {
            auto source = "10.1.0." + std::to_string(next++ % crowd.sources);
            if (answered(source, t.hello(source, now), now)) ++turns.crowdAnswered;
        }
        if (crowd.newSourceEvery && tick % crowd.newSourceEvery == 0) {
            auto source = "10.2." + std::to_string(++crowdNewcomers);
            if (answered(source, t.hello(source, now), now)) ++turns.crowdAnswered;
        }
        if (now >= pairedNext) {
            ++turns.pairedTries;
            auto answer = t.hello("192.0.2.1", now);
            pairedNext = now + 1s;
            if (answered("192.0.2.1", answer, now)) {
                ++turns.paired;
                pairedNext += std::chrono::duration_cast<HandshakeThrottle::Clock::duration>(
                    std::chrono::duration<double>(answer.decision.after()));
                if (!outage) t.signedIn("192.0.2.1", answer.lane, now);
            }
        }
        if (tick % 300 == 150) {
            ++turns.freshTries;
            auto source = "198.51." + std::to_string(turns.freshTries);
            auto answer = t.hello(source, now);
            if (answered(source, answer, now)) {
                ++turns.fresh;
                if (!outage) t.signedIn(source, answer.lane, now);
            }
        }
    }
    return turns;
}

TEST(SourceThrottle, ACrowdOfSourcesTakesNeitherAPairedDevicesTurnNorANewcomers) {
    const struct Case {
        const char* what;
        Crowd crowd;
        std::chrono::seconds length;
        // Of the new devices' tries, at least this share is let in.
        double freshShare;
    } cases[] = {
        {"one source", {1, 10}, 15s, 1},
        {"4 sources", {4, 10}, 15s, 1},
        {"50 sources", {50, 10}, 15s, 1},
        // New sources at half the rate of the newcomers' lane, as long as the crowd can find them.
        {"50 sources and a new one every 6 s", {50, 10, 600}, 5min, 0.5},
    };
    for (bool outage : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(outage ? "while the host cannot read its trusted devices" : "");
            auto turns = underCrowd(c.crowd, c.length, outage);
            const auto seconds = int(c.length.count());
            // Each of the paired device's tries is answered; during an outage it hears "try again"
            // at least at the pace of its lane, one every 3 s.
            EXPECT_EQ(turns.paired, turns.pairedTries) << c.what;
            EXPECT_GE(turns.pairedTries, outage ? seconds / 3 : seconds) << c.what;
            EXPECT_EQ(turns.freshTries, seconds / 3) << c.what;
            EXPECT_GE(turns.fresh, c.freshShare * turns.freshTries) << c.what;
            // The crowd still gets no more than the rate of the host's buckets, outage or not: 20
            // at once and one every 3 s in the shared lane, 5 at once and one every 3 s in the
            // newcomers'.
            EXPECT_LE(turns.crowdAnswered, 20 + 5 + 2 * (seconds / 3) + 2) << c.what;
        }
}

}  // namespace
