/*
 * Checks when GlowController builds, fades and closes its overlay windows, and the strokes
 * GlowEdgeLayout computes for them. The controller is driven through setVisible and the
 * screen-change callback, over fake surfaces that record every window and a queue whose time moves
 * only when a test advances it. The window ids registered under "glow" in CaptureExclusions are
 * checked along the way, as they must match the windows shown. The layout tests call static
 * functions and need none of this.
 */
#include <gtest/gtest.h>

#include "kit/Log.hpp"
#include "support/ManualMainQueue.hpp"
#include "ui/glow/GlowController.hpp"
#include "ui/components/GlowEdgeLayout.hpp"

using namespace norvale;
using namespace std::chrono_literals;
using test::ManualMainQueue;

namespace {

// Overlays that only record what was done to them.
struct FakeWindow : GlowWindow {
    explicit FakeWindow(uint32_t id) : id(id) {}
    uint32_t windowId() const override { return id; }
    void fadeOut(double s) override { fadeSeconds = s; }
    void orderOut() override { orderedOut = true; }
    uint32_t id;
    // Stays 0 until fadeOut is called, so 0 tells a window closed at once from one that faded.
    double fadeSeconds = 0;
    bool orderedOut = false;
};

struct FakeSurfaces : GlowSurfaces {
    std::optional<std::string> unavailableReason() override { return reason; }
    std::vector<std::shared_ptr<GlowWindow>> makeWindows(double fadeIn) override {
        ++builds;
        fadeInSeconds = fadeIn;
        std::vector<std::shared_ptr<GlowWindow>> out;
        for (int i = 0; i < screens; ++i) {
            // made keeps every window in the order it was built, with ids counting up from 100.
            // With two screens, entries 0 and 1 (ids 100 and 101) are the first build, 2 and 3 the
            // second.
            made.push_back(std::make_shared<FakeWindow>(nextId++));
            out.push_back(made.back());
        }
        return out;
    }
    // Kept so that a test can report a screen change itself by calling screensChanged.
    void watchScreens(std::function<void()> changed) override { screensChanged = std::move(changed); }

    std::optional<std::string> reason;
    int screens = 2;
    int builds = 0;
    double fadeInSeconds = 0;
    uint32_t nextId = 100;
    std::vector<std::shared_ptr<FakeWindow>> made;
    std::function<void()> screensChanged;
};

struct Glow : ::testing::Test {
    FakeSurfaces surfaces;
    ManualMainQueue queue;
    CaptureExclusions exclusions;
    // Declared last so that it is destroyed first, while the surfaces, queue and exclusions it was
    // given still exist.
    GlowController glow{surfaces, queue, exclusions};
};

TEST_F(Glow, ShowTwiceBuildsOnceAndRegistersTheWindows) {
    glow.setVisible(true);
    glow.setVisible(true);
    EXPECT_EQ(surfaces.builds, 1);
    EXPECT_EQ(surfaces.fadeInSeconds, 0.6);
    EXPECT_EQ(glow.windows().size(), 2u);
    EXPECT_EQ(exclusions.windowIDs("glow"), (std::set<uint32_t>{100, 101}));
}

TEST_F(Glow, HideWhileHiddenDoesNothing) {
    int changes = 0;
    // An id the controller did not register: a hide that cleared the list anyway would remove it.
    // The listener is set afterwards, so this call is not counted as a change.
    exclusions.set({7}, "glow");
    exclusions.setOnChange([&] { ++changes; });
    glow.setVisible(false);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(exclusions.windowIDs("glow"), std::set<uint32_t>{7});
}

TEST_F(Glow, HideFadesOutThenOrdersOutAndShowDuringTheFadeBuildsAtOnce) {
    glow.setVisible(true);
    // A copy, because made grows when the glow is shown again.
    auto first = surfaces.made;
    glow.setVisible(false);
    // The windows leave the list and the exclusions when the fade starts, not when it ends.
    EXPECT_TRUE(glow.windows().empty());
    EXPECT_TRUE(exclusions.windowIDs("glow").empty());
    for (auto& w : first) {
        EXPECT_EQ(w->fadeSeconds, 0.45);
        EXPECT_FALSE(w->orderedOut);
    }

    queue.advance(200ms);
    glow.setVisible(true);  // in the middle of the fade
    EXPECT_EQ(surfaces.builds, 2);
    EXPECT_EQ(exclusions.windowIDs("glow"), (std::set<uint32_t>{102, 103}));

    // 200 ms and 250 ms add up to the 0.45 s fade.
    queue.advance(250ms);  // the fade's end: the old windows go, the new ones stay
    for (auto& w : first) EXPECT_TRUE(w->orderedOut);
    for (size_t i = 2; i < 4; ++i) EXPECT_FALSE(surfaces.made[i]->orderedOut);
}

TEST(GlowController, ItsEndClosesTheShownAndTheFadingWindowsAndReleasesThem) {
    FakeSurfaces surfaces;
    ManualMainQueue queue;
    CaptureExclusions exclusions;
    {
        GlowController glow(surfaces, queue, exclusions);
        glow.setVisible(true);
        glow.setVisible(false);  // the application quits while the glow fades out
        // Leaves two windows fading and two shown when the scope ends and the controller is
        // destroyed, so both kinds are covered.
        glow.setVisible(true);
    }
    ASSERT_EQ(surfaces.made.size(), 4u);
    for (auto& window : surfaces.made) {
        EXPECT_TRUE(window->orderedOut) << window->id;
        // The one remaining owner is made itself; the loop takes a reference and so adds none.
        EXPECT_EQ(window.use_count(), 1) << window->id << " is still held by the controller's pending work";
    }
    // Runs past the moment the fade would have ended: work left in the queue must not reach for
    // the destroyed controller.
    queue.advance(1s);  // the fade's end finds nothing left to do
}

TEST_F(Glow, ScreenChangesRebuildOnceTheySettleAndOnlyWhileShown) {
    surfaces.screensChanged();  // hidden: nothing
    queue.advance(1s);
    EXPECT_EQ(surfaces.builds, 0);

    glow.setVisible(true);
    surfaces.screens = 3;
    surfaces.screensChanged();
    queue.advance(100ms);
    // The second change restarts the 250 ms wait. 249 ms after it nothing has been rebuilt,
    // although 349 ms have passed since the first; one more millisecond brings the rebuild.
    surfaces.screensChanged();
    queue.advance(249ms);
    EXPECT_EQ(surfaces.builds, 1);
    queue.advance(1ms);
    EXPECT_EQ(surfaces.builds, 2);
    for (size_t i = 0; i < 2; ++i) EXPECT_TRUE(surfaces.made[i]->orderedOut);  // at once, no fade
    EXPECT_EQ(surfaces.made[0]->fadeSeconds, 0);
    EXPECT_EQ(exclusions.windowIDs("glow"), (std::set<uint32_t>{102, 103, 104}));

    // Hidden before a pending rebuild runs: it does not bring the glow back.
    surfaces.screensChanged();
    glow.setVisible(false);
    queue.advance(1s);
    EXPECT_EQ(surfaces.builds, 2);
    EXPECT_TRUE(glow.windows().empty());
}

TEST_F(Glow, WithoutACompositorNoWindowAndOneLogLine) {
    std::vector<std::string> lines;
    setLogSink([&](LogLevel, std::string_view, std::string_view m) { lines.emplace_back(m); });
    surfaces.reason = "no compositing manager owns _NET_WM_CM_S0";
    glow.setVisible(true);
    glow.setVisible(false);
    glow.setVisible(true);
    // The sink writes to a local vector, so it is removed before that goes out of scope.
    setLogSink(nullptr);
    EXPECT_EQ(surfaces.builds, 0);
    EXPECT_TRUE(glow.windows().empty());
    EXPECT_TRUE(exclusions.windowIDs("glow").empty());
    // Two attempts to show the glow, but the reason is logged once.
    EXPECT_EQ(lines, std::vector<std::string>{"edge glow not shown: no compositing manager owns _NET_WM_CM_S0"});
}

TEST(GlowEdgeLayout, RingOpacities) {
    struct Row {
        int ring;
        double inset, opacity;
    };
    // 30 rings and the edge line make 31 strokes. Ring n lies at 3 + n + 0.5, past the line and
    // centred on its own point, so ring 10 is at 13.5. The expected opacities fit 0.6 × (1 -
    // n/30)^2.2: ring 15 gives 0.6 × 0.2176 = 0.1306.
    auto strokes = GlowEdgeLayout::strokes(1920, 1080, 0, 30, 3, 0.6);
    ASSERT_EQ(strokes.size(), 31u);
    for (Row row : {Row{0, 3.5, 0.6}, {1, 4.5, 0.5569}, {10, 13.5, 0.2459}, {15, 18.5, 0.1306}, {29, 32.5, 0.0003}}) {
        SCOPED_TRACE(row.ring);
        EXPECT_EQ(strokes[size_t(row.ring)].inset, row.inset);
        EXPECT_NEAR(strokes[size_t(row.ring)].opacity, row.opacity, 0.00005);
        EXPECT_EQ(strokes[size_t(row.ring)].lineWidth, 1);
    }
    // The edge line comes last, solid, covering the outer 3 points.
    EXPECT_EQ(strokes.back().inset, 1.5);
    EXPECT_EQ(strokes.back().lineWidth, 3);
    EXPECT_EQ(strokes.back().opacity, 1);
}

TEST(GlowEdgeLayout, CornersCountsAndSmallCanvases) {
    auto rounded = GlowEdgeLayout::strokes(400, 300, 12, 30, 3, 0.6);
    EXPECT_EQ(rounded[0].cornerRadius, 8.5);
    // The corner radius shrinks with the inset and stops at 0: 12 - 3.5 = 8.5 for ring 0, 0.5 for
    // ring 8 at 11.5, and 0 from ring 9 at 12.5 on.
    for (const auto& s : rounded)
        EXPECT_EQ(s.cornerRadius == 0, s.lineWidth == 1 && s.inset >= 12) << s.inset;
    EXPECT_EQ(rounded.back().cornerRadius, 10.5);

    // A part of a ring counts as a whole one.
    EXPECT_EQ(GlowEdgeLayout::ringCount(0.4), 1);
    EXPECT_EQ(GlowEdgeLayout::ringCount(2.5), 3);
    EXPECT_EQ(GlowEdgeLayout::strokes(100, 100, 0, 0.4, 3, 0.6).size(), 2u);

    // Smaller than twice (line + 0.5) in one dimension: the edge line alone.
    auto thin = GlowEdgeLayout::strokes(400, 7, 0, 30, 3, 0.6);
    ASSERT_EQ(thin.size(), 1u);
    EXPECT_EQ(thin[0].lineWidth, 3);
    // Rings stop where they run out of room.
    EXPECT_EQ(GlowEdgeLayout::strokes(400, 20, 0, 30, 3, 0.6).size(), 8u);  // rings 0 to 6, the edge line
}

}  // namespace
