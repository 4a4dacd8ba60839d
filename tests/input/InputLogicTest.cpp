#include <cmath>
#include <gtest/gtest.h>
#include <limits>

#include "input/CoordinateMapper.hpp"
#include "input/PressTracker.hpp"
#include "input/ScrollMapper.hpp"
#include "input/TextChunker.hpp"

using namespace norvale;
using Phase = SynthEvent::ScrollPhaseValue;
using Momentum = SynthEvent::MomentumPhaseValue;

TEST(PressTracker, CountsQuickPressesAtTheSamePlaceAndWraps) {
    struct Case {
        MouseButton button;
        Point at;
        double time;
        int64_t expected;
    };
    const Case cases[] = {
        {MouseButton::left, {100, 100}, 0.0, 1},
        {MouseButton::left, {103, 100}, 0.3, 2},  // 3 points away, within the interval
        {MouseButton::left, {103, 100}, 0.6, 3},
        {MouseButton::left, {103, 100}, 0.9, 1},  // a fourth starts again
        {MouseButton::left, {103, 100}, 1.2, 2},
        {MouseButton::left, {109, 100}, 1.3, 1},  // 6 points away
        {MouseButton::right, {109, 100}, 1.4, 1}, // another button restarts
        {MouseButton::left, {109, 100}, 1.5, 1},
        {MouseButton::left, {109, 100}, 2.01, 1}, // too late
        {MouseButton::left, {109, 100}, 2.51, 2}, // exactly at the interval still counts
    };
    PressTracker tracker;
    for (const auto& c : cases) EXPECT_EQ(tracker.press(c.button, c.at, c.time), c.expected) << c.time;
}

TEST(CoordinateMapper, MapsFractionsOntoTheDisplayAndClampsToItsEdges) {
    const Rect display{0, 0, 1920, 1080};
    const Rect second{1920, -200, 1280, 800};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double x, y;
        Rect bounds;
        Point expected;
    };
    const Case cases[] = {
        {0, 0, display, {0, 0}},
        {1, 1, display, {1919, 1079}},
        {0.5, 0.25, display, {960, 270}},
        {nan, 0.1, display, {960, 108}},
        {0.1, inf, display, {192, 540}},
        {-3, 7, display, {0, 1079}},
        {0.5, 0.5, second, {2560, 200}},
        {1, 0, second, {3199, -200}},
        // Narrower than one point: nothing lies in [min, max - 1], the point lands on the minimum.
        {1, 1, Rect{10, 20, 0.5, 0}, {10, 20}},
        {0.5, 0.5, Rect{10, 20, -4, 1}, {10, 20}},
    };
    for (const auto& c : cases) {
        Point p = CoordinateMapper::globalPoint(c.x, c.y, c.bounds);
        EXPECT_EQ(p, c.expected) << c.x << "," << c.y;
    }
}

TEST(ScrollMapper, AccumulatesFractionsAndOpensGestures) {
    ScrollMapper m;
    // A change with no open gesture begins one first.
    EXPECT_EQ(m.map(0, 0.4, ScrollPhase::changed),
              (std::vector<ScrollMapper::Out>{{0, 0, Phase::began, Momentum::none}, {0, 0, Phase::changed, Momentum::none}}));
    EXPECT_EQ(m.map(0, 0.4, ScrollPhase::changed), (std::vector<ScrollMapper::Out>{{0, 0, Phase::changed, Momentum::none}}));
    EXPECT_EQ(m.map(0, 0.4, ScrollPhase::changed), (std::vector<ScrollMapper::Out>{{1, 0, Phase::changed, Momentum::none}}));
    EXPECT_EQ(m.map(-2.5, 3.0, ScrollPhase::ended),
              (std::vector<ScrollMapper::Out>{{3, -2, Phase::changed, Momentum::none}, {0, 0, Phase::ended, Momentum::none}}));
    EXPECT_FALSE(m.inGesture);
    // An end without a gesture posts nothing but still keeps the fractions.
    EXPECT_TRUE(m.map(0, 0.7, ScrollPhase::ended).empty());
    // Huge and non-finite deltas.
    EXPECT_EQ(m.map(std::nan(""), 1e12, std::nullopt),
              (std::vector<ScrollMapper::Out>{{100000, 0, Phase::none, Momentum::none}}));
    // A new gesture drops the fractions of the old one and ends it first when it was open.
    m.map(0, 0, ScrollPhase::began);
    EXPECT_EQ(m.map(0, 0.6, ScrollPhase::began),
              (std::vector<ScrollMapper::Out>{{0, 0, Phase::ended, Momentum::none}, {0, 0, Phase::began, Momentum::none}}));
    EXPECT_DOUBLE_EQ(m.remainderY, 0.6);
}

TEST(ScrollMapper, MomentumBeginsContinuesAndEnds) {
    ScrollMapper m;
    m.map(0, 5, ScrollPhase::began);
    EXPECT_EQ(m.map(0, 4, ScrollPhase::momentum),
              (std::vector<ScrollMapper::Out>{{0, 0, Phase::ended, Momentum::none}, {4, 0, Phase::none, Momentum::begin}}));
    EXPECT_EQ(m.map(0, 2, ScrollPhase::momentum),
              (std::vector<ScrollMapper::Out>{{2, 0, Phase::none, Momentum::continuePhase}}));
    // A plain scroll ends momentum first; a zero plain scroll adds nothing of its own.
    EXPECT_EQ(m.map(0, 0.2, std::nullopt), (std::vector<ScrollMapper::Out>{{0, 0, Phase::none, Momentum::end}}));
    EXPECT_FALSE(m.endMomentum());
    m.map(0, 1, ScrollPhase::momentum);
    EXPECT_EQ(m.map(0, 1, ScrollPhase::changed),
              (std::vector<ScrollMapper::Out>{{0, 0, Phase::none, Momentum::end},
                                              {0, 0, Phase::began, Momentum::none},
                                              {1, 0, Phase::changed, Momentum::none}}));
}

TEST(TextChunker, CutsTextIntoPiecesOfTwentyUnitsWithKeysForBreaksAndTabs) {
    using T = TextChunker::Text;
    using K = TextChunker::Key;
    using P = std::vector<TextChunker::Piece>;
    const std::string fortyFive(45, 'x');
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // 8 units
    std::string longCluster = "e";
    for (int i = 0; i < 24; ++i) longCluster += "\xCC\x81";  // 25 units in one character
    struct Case {
        std::string text;
        P expected;
    };
    const Case cases[] = {
        {"", {}},
        {"ab\ncd", {T{"ab"}, K{36}, T{"cd"}}},
        {"a\r\nb\rc", {T{"a"}, K{36}, T{"b"}, K{36}, T{"c"}}},
        {"a\tb", {T{"a"}, K{48}, T{"b"}}},
        {"\n\n", {K{36}, K{36}}},
        {fortyFive, {T{std::string(20, 'x')}, T{std::string(20, 'x')}, T{std::string(5, 'x')}}},
        // Clusters are never split while they fit: 8 + 8 + 8 units make pieces of 16 and 8.
        {family + family + family, {T{family + family}, T{family}}},
        {std::string(19, 'y') + "\xF0\x9F\x98\x80", {T{std::string(19, 'y')}, T{"\xF0\x9F\x98\x80"}}},
        // A cluster longer than a piece is cut by scalars.
        {"ab" + longCluster,
         {T{"ab"}, T{"e" + [] { std::string s; for (int i = 0; i < 19; ++i) s += "\xCC\x81"; return s; }()},
          T{"\xCC\x81\xCC\x81\xCC\x81\xCC\x81\xCC\x81"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(TextChunker::pieces(c.text), c.expected) << c.text;
}
