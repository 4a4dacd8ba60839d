/*
 * Exercises the streaming decisions that need no capture or network: which frames still count as
 * on their way, when quality steps up or down, and which frame rate and JPEG quality result. Time
 * is passed in as plain seconds, so events can be placed exactly on a threshold or just past it
 * without waiting. `FlowControl` lets entries leave its window by ack or by age. `AutoQuality`
 * judges round-trip time and backlog events once per window in `tick` and moves an index, which
 * `StreamSettings` reads when the quality is automatic.
 */
#include "capture/AutoQuality.hpp"
#include "capture/FlowControl.hpp"
#include "capture/FrameSizing.hpp"
#include "capture/StreamSettings.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace norvale {
namespace {

std::vector<std::uint32_t> seqsOf(const FlowControl& flow) {
    std::vector<std::uint32_t> out;
    for (const auto& entry : flow.inFlight) out.push_back(entry.seq);
    return out;
}

TEST(FlowControl, StartsWithTheCreationValues) {
    FlowControl flow;
    EXPECT_EQ(flow.maxInFlight, 2);
    EXPECT_EQ(flow.timeout, 2.0);
    EXPECT_TRUE(flow.inFlight.empty());
    EXPECT_EQ(flow.nextSeq, 0u);
    EXPECT_EQ(flow.expiredCount, 0);
}

TEST(FlowControl, ExpireIsStrictlyAfterTheTimeout) {
    FlowControl flow;
    flow.inFlight = {{1, 10.0, 5}, {2, 11.0, 5}, {3, 10.5, 5}};
    const FlowControl before = flow;

    EXPECT_TRUE(flow.expire(12.0).empty());  // entry 1 is exactly 2.0 s old
    EXPECT_EQ(flow, before);

    // The whole window is searched, not just its front: entries 1 and 3 are 2.6 s and 2.1 s old
    // and go, while entry 2 between them is 1.6 s old and stays.
    EXPECT_EQ(flow.expire(12.6), (std::vector<std::uint32_t>{1, 3}));
    EXPECT_EQ(seqsOf(flow), (std::vector<std::uint32_t>{2}));
    EXPECT_EQ(flow.expiredCount, 2);

    EXPECT_EQ(flow.expire(13.01), (std::vector<std::uint32_t>{2}));
    EXPECT_EQ(flow.expiredCount, 3);
    EXPECT_TRUE(flow.inFlight.empty());
}

TEST(FlowControl, AckIsCumulativeAndReturnsRoundTripsInWindowOrder) {
    FlowControl flow;
    flow.inFlight = {{3, 1.0, 1}, {4, 1.5, 1}, {5, 1.75, 1}, {6, 1.9, 1}};
    const auto rtts = flow.ack(5, 2.0);
    ASSERT_EQ(rtts.size(), 3u);
    EXPECT_DOUBLE_EQ(rtts[0], 1.0);
    EXPECT_DOUBLE_EQ(rtts[1], 0.5);
    EXPECT_DOUBLE_EQ(rtts[2], 0.25);
    EXPECT_EQ(seqsOf(flow), (std::vector<std::uint32_t>{6}));

    // An ack for a number already gone removes nothing and leaves the counters alone.
    EXPECT_TRUE(flow.ack(4, 3.0).empty());
    EXPECT_EQ(seqsOf(flow), (std::vector<std::uint32_t>{6}));
    EXPECT_EQ(flow.expiredCount, 0);
}

TEST(FlowControl, WrappedSequenceNumbersLeaveOnlyByExpiry) {
    FlowControl flow;
    flow.nextSeq = 4294967295u;
    flow.inFlight.push_back({flow.nextSeq++, 0.0, 1});
    EXPECT_EQ(flow.nextSeq, 0u);
    flow.inFlight.push_back({flow.nextSeq++, 0.1, 1});
    flow.inFlight.insert(flow.inFlight.begin(), {4294967294u, 0.0, 1});

    // Acks compare plain numbers with no allowance for the wrap: the two large numbers ahead of 0
    // count as later than it and stay until they are over two seconds old.
    EXPECT_EQ(flow.ack(0, 0.2).size(), 1u);
    EXPECT_EQ(seqsOf(flow), (std::vector<std::uint32_t>{4294967294u, 4294967295u}));
    EXPECT_EQ(flow.expire(2.5), (std::vector<std::uint32_t>{4294967294u, 4294967295u}));
    EXPECT_TRUE(flow.inFlight.empty());
}

// One evaluation: the controller is primed with a window start, then ticked once a window later.
struct WindowCase {
    const char* name;
    int startIndex;
    int startHealthy;
    std::optional<double> rtt;
    int events;
    bool changed;
    int index;
    int healthy;
};

TEST(AutoQuality, OneWindowEvaluation) {
    // Two backlog events or a round trip above 0.12 s make a window congested; a quiet one below
    // 0.06 s, or with no round trip measured, is healthy. In between, the index stays but the run
    // of healthy windows starts over. The third healthy window in a row moves the index up and
    // clears the run, except at step 6, where the count just goes on (7 to 8).
    const WindowCase cases[] = {
        {"one event, rtt 0.10: no step, run reset", 4, 2, 0.10, 1, false, 4, 0},
        {"one event, rtt 0.13: step down", 4, 2, 0.13, 1, true, 3, 0},
        {"two events step down whatever rtt", 4, 2, 0.0, 2, true, 3, 0},
        {"two events, no rtt yet", 4, 0, std::nullopt, 2, true, 3, 0},
        {"rtt exactly 0.12 is not congested", 4, 2, 0.12, 0, false, 4, 0},
        {"rtt exactly 0.06 is not healthy", 4, 2, 0.06, 0, false, 4, 0},
        {"healthy window counts", 4, 0, 0.05, 0, false, 4, 1},
        {"no rtt counts as healthy", 4, 1, std::nullopt, 0, false, 4, 2},
        {"third healthy window steps up", 4, 2, 0.01, 0, true, 5, 0},
        {"congested at the bottom stays", 0, 1, 0.5, 0, false, 0, 0},
        {"top step keeps counting", 6, 7, 0.01, 0, false, 6, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AutoQuality aq;
        aq.index = c.startIndex;
        aq.healthyWindows = c.startHealthy;
        aq.windowStart = 100.0;
        aq.rtt = c.rtt;
        aq.backlogEvents = c.events;
        EXPECT_EQ(aq.tick(101.0), c.changed);
        EXPECT_EQ(aq.index, c.index);
        EXPECT_EQ(aq.healthyWindows, c.healthy);
        EXPECT_EQ(aq.backlogEvents, 0);
        EXPECT_EQ(aq.windowStart, 101.0);
    }
}

TEST(AutoQuality, TicksEveryTenthOfASecondEvaluateOncePerWindow) {
    AutoQuality aq;
    aq.backlogEvents = 2;  // congested, so an evaluation is visible as a step down
    // The first tick has no window to judge: it sets the start and leaves the events for the
    // evaluation to come.
    EXPECT_FALSE(aq.tick(5.0));
    EXPECT_EQ(aq.windowStart, 5.0);
    EXPECT_EQ(aq.backlogEvents, 2);

    std::vector<int> evaluatedAt;
    for (int i = 1; i <= 25; ++i) {
        // An evaluation clears the count, so it is refilled to make the next one congested too.
        aq.backlogEvents = 2;
        const double now = 5.0 + i * 0.1;
        const int before = aq.index;
        aq.tick(now);
        if (aq.index != before) evaluatedAt.push_back(i);
    }
    // Evaluated on the first tick a full window after the start, then a window after that.
    EXPECT_EQ(evaluatedAt, (std::vector<int>{10, 20}));
}

TEST(AutoQuality, HealthyRunsClimbToTheTopAndStop) {
    AutoQuality aq;
    aq.rtt = 0.02;
    double now = 0;
    aq.tick(now);
    std::vector<int> indices;
    for (int window = 0; window < 9; ++window) {
        now += 1.0;
        aq.tick(now);
        indices.push_back(aq.index);
    }
    EXPECT_EQ(indices, (std::vector<int>{4, 4, 5, 5, 5, 6, 6, 6, 6}));
    // The steps up came at windows 3 and 6; windows 7 to 9 are counted at the top without a reset.
    EXPECT_EQ(aq.healthyWindows, 3);
}

TEST(StreamSettings, PresetsAndTheAutomaticLadder) {
    EXPECT_EQ(StreamSettings{}, (StreamSettings{StreamQuality::balanced, 30, 0, 0}));
    AutoQuality aq;
    // Step 1 means 0.55 on the ladder, which no fixed preset uses, so a preset that read the index
    // would be noticed.
    aq.index = 1;
    const std::pair<StreamQuality, double> fixed[] = {
        {StreamQuality::high, 0.85}, {StreamQuality::balanced, 0.65}, {StreamQuality::low, 0.45}};
    for (const auto& [quality, expected] : fixed) EXPECT_EQ((StreamSettings{quality, 30, 0, 0}.jpegQuality(aq)), expected);

    const StreamSettings automatic{StreamQuality::automatic, 30, 0, 0};
    const double ladderQualities[] = {0.45, 0.55, 0.55, 0.65, 0.65, 0.72, 0.80};
    for (int i = 0; i < 7; ++i) {
        aq.index = i;
        EXPECT_EQ(automatic.jpegQuality(aq), ladderQualities[i]) << "step " << i;
    }
}

TEST(FrameSizing, FrameRate) {
    struct Case {
        int requested;
        StreamQuality quality;
        int hostMax;
        int fps;
    };
    // A request of 0 or less becomes 30. The preset's ceiling (60 for high and automatic, 30 for
    // low) and the host's maximum then limit it, but the result stays at 1 or more: 10 with a host
    // maximum of 0 gives 1.
    const Case cases[] = {
        {0, StreamQuality::balanced, 60, 30},   {-5, StreamQuality::high, 60, 30},
        {120, StreamQuality::high, 60, 60},     {120, StreamQuality::automatic, 120, 60},
        {60, StreamQuality::low, 60, 30},       {45, StreamQuality::balanced, 24, 24},
        {10, StreamQuality::high, 0, 1},        {10, StreamQuality::low, -3, 1},
        {15, StreamQuality::low, 60, 15},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FrameSizing::fps(c.requested, c.quality, c.hostMax), c.fps)
            << c.requested << " " << static_cast<int>(c.quality) << " " << c.hostMax;
    }
}

}  // namespace
}  // namespace norvale
