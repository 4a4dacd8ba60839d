/*
 * Checks where a display that extends the desktop goes, using plain rectangles and ids so that no
 * real screen is involved. The tests build up in steps: which side of a reference a display lies
 * on, which display serves as reference, which origin is clear of the others, and a plan that
 * combines an origin with moves for shifted displays. Y grows downward, so a negative y is above
 * the reference. The last test covers scaling a requested size up to minimum dimensions.
 */
#include <gtest/gtest.h>

#include "capture/ExtendPlacement.hpp"
#include "capture/ExtendRequest.hpp"

using namespace norvale;
namespace EP = ExtendPlacement;

TEST(ExtendPlacement, Side) {
    const Rect ref(0, 0, 1000, 800);
    struct Case {
        const char* what;
        Rect display;
        ExtendSide expected;
    } cases[] = {
        {"100 left at the same height", Rect(-1100, 0, 1000, 800), ExtendSide::left},
        {"right", Rect(1000, 100, 500, 500), ExtendSide::right},
        {"above", Rect(200, -600, 500, 500), ExtendSide::top},
        {"below", Rect(200, 900, 500, 500), ExtendSide::bottom},
        {"diagonal up-left, equal gaps: left wins", Rect(-550, -550, 500, 500), ExtendSide::left},
        {"diagonal down-right, equal gaps: right wins", Rect(1050, 850, 500, 500), ExtendSide::right},
        {"identical and wider than tall: top", Rect(0, 0, 1000, 800), ExtendSide::top},
    };
    for (const auto& c : cases) EXPECT_EQ(EP::side(c.display, ref), c.expected) << c.what;
    // With full overlap the shorter way out decides: 1000x800 goes to the top above, 600x800 to
    // the left here, and the 800x800 tie also goes left.
    EXPECT_EQ(EP::side(Rect(0, 0, 800, 800), Rect(0, 0, 800, 800)), ExtendSide::left);
    EXPECT_EQ(EP::side(Rect(0, 0, 600, 800), Rect(0, 0, 600, 800)), ExtendSide::left);
}

TEST(ExtendPlacement, Reference) {
    // The main display is used if it is listed and is not the extended one; otherwise the first
    // listed id other than 9 is taken. List order counts, not the size of the id.
    EXPECT_EQ(EP::reference(9, 1, {3, 1, 9}), 1u);
    EXPECT_EQ(EP::reference(9, 9, {3, 9, 1}), 3u);          // it became main itself: leftmost other
    EXPECT_EQ(EP::reference(9, 9, {9, 3, 1}), 3u);
    EXPECT_EQ(EP::reference(9, 5, {3, 9}), 3u);             // main not among the displays
    EXPECT_EQ(EP::reference(9, std::nullopt, {9, 4}), 4u);
    EXPECT_EQ(EP::reference(9, 9, {9}), std::nullopt);
    EXPECT_EQ(EP::reference(9, std::nullopt, {}), std::nullopt);
}

TEST(ExtendPlacement, Origin) {
    // The candidate is centred along the shared edge: (982 - 800) / 2 = 91 and (1512 - 1280) / 2 =
    // 116. Obstacles push it outward only, so the centred coordinate stays.
    const Rect ref(0, 0, 1512, 982);
    const Size s(1280, 800);
    struct Case {
        const char* what;
        ExtendSide side;
        Size size;
        std::vector<Rect> others;
        Point expected;
    } cases[] = {
        {"right, alone", ExtendSide::right, s, {ref}, {1512, 91}},
        {"left, alone", ExtendSide::left, s, {ref}, {-1280, 91}},
        {"top, alone", ExtendSide::top, s, {ref}, {116, -800}},
        {"bottom, alone", ExtendSide::bottom, s, {ref}, {116, 982}},
        {"a half point rounds away from zero", ExtendSide::right, Size(1279.5, 799.5), {ref}, {1512, 91}},
        {"pushed past a display on the right", ExtendSide::right, s, {ref, Rect(1512, 0, 1920, 1080)}, {3432, 91}},
        {"and past a third beyond it", ExtendSide::right, s,
         {ref, Rect(1512, 0, 1920, 1080), Rect(3432, 500, 800, 600)}, {4232, 91}},
        {"a display only touching the candidate is no obstacle", ExtendSide::right, s,
         {ref, Rect(1512, 891, 1000, 500)}, {1512, 91}},
        {"top, above the highest overlapping display", ExtendSide::top, s,
         {ref, Rect(0, -600, 1512, 600), Rect(500, -1400, 800, 800)}, {116, -2200}},
        {"left, past a display on the left", ExtendSide::left, s, {ref, Rect(-1000, 0, 1000, 900)}, {-2280, 91}},
    };
    for (const auto& c : cases) EXPECT_EQ(EP::origin(c.side, c.size, ref, c.others), c.expected) << c.what;

    // A wide obstacle sends it past its far edge.
    const std::vector<Rect> wall{ref, Rect(1512, -5000, 100000, 10000)};
    EXPECT_EQ(EP::origin(ExtendSide::right, s, ref, wall), (Point{101512, 91}));
}

TEST(ExtendPlacement, PlanPutsBackDisplaysTheSystemMoved) {
    const uint32_t main = 1, third = 2, ext = 7;
    DisplayArrangement before{{main, Rect(0, 0, 1512, 982)}, {third, Rect(1512, 0, 1920, 1080)}};
    DisplayArrangement now{{main, Rect(0, 0, 1512, 982)},
                           {third, Rect(2792, 0, 1920, 1080)},
                           {ext, Rect(1512, 0, 1280, 800)}};
    auto plan = EP::plan(ext, ExtendSide::right, Size(1280, 800), main, before, now);
    ASSERT_TRUE(plan);
    // The origin is worked out against the third display's restored place, 1512 + 1920 = 3432.
    // Against its current place at 2792 the candidate would merely touch it and stay at 1512.
    EXPECT_EQ(plan->origin, (Point{3432, 91}));
    EXPECT_EQ(plan->restore, (std::map<uint32_t, Point>{{third, Point{1512, 0}}}));

    // Nothing moved: nothing to restore; displays new since `before` and gone ones are left alone.
    DisplayArrangement gone{{main, Rect(0, 0, 1512, 982)}, {9, Rect(-500, 0, 500, 500)}};
    auto plain = EP::plan(ext, ExtendSide::left, Size(1280, 800), main, gone, now);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->restore.empty());
    // Display 9 is absent from `now` and so is no obstacle; counting it would give -500 - 1280 =
    // -1780.
    EXPECT_EQ(plain->origin, (Point{-1280, 91}));

    // The extended display as reference, or a reference that is not there: no plan.
    EXPECT_FALSE(EP::plan(ext, ExtendSide::right, Size(1280, 800), ext, now, now));
    EXPECT_FALSE(EP::plan(ext, ExtendSide::right, Size(1280, 800), 42, now, now));
}

TEST(ExtendRequest, RetinaSize) {
    using P = std::pair<int64_t, int64_t>;
    // Both sides grow by the larger of 525 / width and 800 / height, never below 1, and fractions
    // round up: 844 * 525 / 390 = 1136.15 becomes 1137.
    EXPECT_EQ(ExtendRequest::retinaSize(390, 844), (P{525, 1137}));
    EXPECT_EQ(ExtendRequest::retinaSize(600, 700), (P{686, 800}));
    EXPECT_EQ(ExtendRequest::retinaSize(1280, 800), (P{1280, 800}));
    EXPECT_EQ(ExtendRequest::retinaSize(525, 800), (P{525, 800}));  // exactly on the limits: unchanged
    EXPECT_EQ(ExtendRequest::retinaSize(400, 400), (P{800, 800}));
    EXPECT_EQ(ExtendRequest::retinaSize(320, 4096), (P{525, 6720}));  // the caller caps it again
}
