/*
 * Feeds lists of waiting requests to ApprovalPanels and checks where the panels land, which sounds
 * play, which window ids are excluded from capture and which decisions come back. The fakes open
 * no windows: the factory keeps each panel's button callbacks and its closed flag under the
 * request's id, so a test can press a button or look at a panel even after it is gone. Decisions
 * travel through a main queue run by hand, and nothing pressed is delivered before runReady().
 */
#include <gtest/gtest.h>

#include "support/ManualMainQueue.hpp"
#include "ui/approval/ApprovalPanels.hpp"

using namespace norvale;

namespace {

struct FakePanel : ApprovalPanel {
    FakePanel(uint32_t id, Size size) : id(id), sz(size) {}
    uint32_t windowId() const override { return id; }
    Size size() const override { return sz; }
    void moveTo(Point p) override { at = p; }
    void orderOut() override { *orderedOut = true; }
    uint32_t id;
    Size sz;
    // Empty until the first moveTo(), which is how a panel that was never placed is told from one
    // placed at the origin.
    std::optional<Point> at;
    // Shared with the factory, because the panel is destroyed once its request goes and the flag
    // must still be readable then.
    std::shared_ptr<bool> orderedOut = std::make_shared<bool>(false);
};

struct FakeFactory : ApprovalPanelFactory {
    // Window ids are 1000 plus the request's id, so request 2 shows up among the exclusions as
    // 1002. The callbacks are stored under the request's id and outlive the panel.
    std::unique_ptr<ApprovalPanel> makePanel(const ApprovalRequest& r, std::function<void()> deny,
                                             std::function<void()> allow) override {
        made.push_back(r.id);
        denies[r.id] = std::move(deny);
        allows[r.id] = std::move(allow);
        // Requests with the outdated-app warning are taller.
        auto p = std::make_unique<FakePanel>(uint32_t(1000 + r.id), Size{380, r.outdatedApp ? 330.0 : 280.0});
        // The flag is copied out before the panel is handed over; afterwards the factory has no
        // access to it.
        orderedOut[r.id] = p->orderedOut;
        return p;
    }
    std::optional<Rect> availableGeometry() override { return screen; }

    // A work area below a 30-pixel top bar, its bottom edge at 30 + 1050 = 1080. Tests replace it,
    // or empty it to stand for no screen.
    std::optional<Rect> screen = Rect{0, 30, 1920, 1050};
    std::vector<int64_t> made;
    std::map<int64_t, std::function<void()>> denies, allows;
    std::map<int64_t, std::shared_ptr<bool>> orderedOut;
};

struct CountingSound : SoundPlayer {
    void play(const std::string& id) override { played.push_back(id); }
    std::vector<std::string> played;
};

ApprovalRequest request(int64_t id, bool outdated = false) {
    ApprovalRequest r;
    r.id = id;
    r.sas = "105 772";
    r.outdatedApp = outdated;
    return r;
}

// `panels` is built from the members above it, so it must stay the last one: members are destroyed
// in reverse order, and it has to go first.
struct Panels : ::testing::Test {
    FakeFactory factory;
    CountingSound sound;
    CaptureExclusions exclusions;
    test::ManualMainQueue mainQueue;
    ApprovalPanels panels{factory, sound, mainQueue, exclusions};

    // Requires a request that has a panel which was already placed; a missing panel or position is
    // not checked. The cast holds because the factory makes nothing but FakePanel.
    Point at(int64_t id) { return *static_cast<FakePanel*>(panels.panel(id))->at; }
};

TEST_F(Panels, NewRequestsStackFromTheTopRightOldestFirst) {
    panels.sync({request(1), request(2, true), request(3)});
    EXPECT_EQ(factory.made, (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(panels.order(), (std::vector<int64_t>{1, 2, 3}));
    // The margin is 12 from the right and top edges and the gap between panels is 10. That gives x
    // = 1528 and y = 42, then 332; the second panel is 330 high, so the third stands at 672 and
    // ends at 952, above the bottom at 1080.
    EXPECT_EQ(at(1), (Point{1920 - 380 - 12, 30 + 12}));
    EXPECT_EQ(at(2), (Point{1528, 42 + 280 + 10}));
    EXPECT_EQ(at(3), (Point{1528, 332 + 330 + 10}));
    EXPECT_EQ(sound.played, std::vector<std::string>(3, "message-new-instant"));
    EXPECT_EQ(exclusions.windowIDs("approval"), (std::set<uint32_t>{1001, 1002, 1003}));
}

// However many wait, every panel stands whole in the work area, its buttons within reach: a stack
// that reaches the bottom goes on in a column to the left, and only when the columns run out do
// panels land on others.
TEST_F(Panels, StacksStayInsideTheWorkArea) {
    struct Case {
        const char* what;
        Rect area;
        int panels;
        std::vector<Point> expected;
    };
    // On the 1080-pixel screen a fourth panel in the first column would start at 882 and end at
    // 1162, so it goes to x2 = 1138. At 800 × 600 the columns stand at 408 and 18; a third would
    // start at -372, so the fifth panel returns to the first place.
    const double x1 = 1920 - 12 - 380, x2 = x1 - 10 - 380;
    const Case cases[] = {
        {"a 1080-pixel screen: the fourth starts a second column", Rect{0, 0, 1920, 1080}, 4,
         {{x1, 12}, {x1, 302}, {x1, 592}, {x2, 12}}},
        {"under a top bar: three, then a second column", Rect{0, 30, 1920, 1050}, 5,
         {{x1, 42}, {x1, 332}, {x1, 622}, {x2, 42}, {x2, 332}}},
        {"a narrow screen holds two columns, then starts over", Rect{0, 0, 800, 600}, 5,
         {{408, 12}, {408, 302}, {18, 12}, {18, 302}, {408, 12}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A factory and stack of its own for each case, so that no earlier panels take up places.
        // The factory is declared first because the stack uses it until it is destroyed.
        FakeFactory screen;
        screen.screen = c.area;
        ApprovalPanels stack{screen, sound, mainQueue, exclusions};
        std::vector<ApprovalRequest> pending;
        for (int id = 1; id <= c.panels; ++id) pending.push_back(request(id));
        stack.sync(pending);
        for (int id = 1; id <= c.panels; ++id) {
            const auto* p = static_cast<FakePanel*>(stack.panel(id));
            ASSERT_TRUE(p->at);
            EXPECT_EQ(*p->at, c.expected[size_t(id - 1)]) << id;
            EXPECT_GE(p->at->x, c.area.minX()) << id;
            EXPECT_LE(p->at->y + p->sz.height, c.area.maxY()) << id;
        }
    }
}

TEST_F(Panels, TheSameListTwiceChangesNothing) {
    panels.sync({request(1), request(2)});
    int changes = 0;
    // Set after the first sync, so only changes made by the repeated list are counted.
    exclusions.setOnChange([&] { ++changes; });
    panels.sync({request(1), request(2)});
    EXPECT_EQ(factory.made.size(), 2u);
    EXPECT_EQ(sound.played.size(), 2u);
    EXPECT_EQ(changes, 0);
}

TEST_F(Panels, DroppingTheFirstMovesTheOthersUpAndKeepsTheirOrder) {
    panels.sync({request(1), request(2), request(3)});
    // Read before the next sync moves it: y is 332 here, and 332 - 280 - 10 = 42 is the place the
    // first panel leaves.
    Point second = at(2);
    // A new one arrives as the first goes, listed before the others: it still stacks last.
    panels.sync({request(4), request(2), request(3)});
    EXPECT_TRUE(*factory.orderedOut[1]);
    EXPECT_EQ(panels.panel(1), nullptr);
    EXPECT_EQ(panels.order(), (std::vector<int64_t>{2, 3, 4}));
    EXPECT_EQ(at(2).y, second.y - 280 - 10);
    EXPECT_EQ(at(2).y, 42);
    EXPECT_EQ(exclusions.windowIDs("approval"), (std::set<uint32_t>{1002, 1003, 1004}));

    panels.sync({});
    EXPECT_TRUE(panels.order().empty());
    for (int64_t id : {2, 3, 4}) EXPECT_TRUE(*factory.orderedOut[id]);
    EXPECT_TRUE(exclusions.windowIDs("approval").empty());
}

TEST_F(Panels, RepeatedIdGetsOnePanelAndSoundCanBeOff) {
    panels.playsSound = false;
    // The repeat is within a single list, so the second entry must be recognised while the first
    // is still being added.
    panels.sync({request(5), request(5)});
    EXPECT_EQ(factory.made, std::vector<int64_t>{5});
    EXPECT_EQ(panels.order(), std::vector<int64_t>{5});
    EXPECT_TRUE(sound.played.empty());
}

TEST_F(Panels, ButtonsDecideOnALaterTurnAndLeaveThePanel) {
    panels.sync({request(1), request(2)});
    factory.allows[1]();  // no callback when the turn comes: nothing happens
    mainQueue.runReady();
    std::vector<std::pair<int64_t, bool>> decisions;
    // Set only after the earlier press was delivered, so that press leaves no trace in
    // `decisions`.
    panels.onDecision = [&](const ApprovalRequest& r, bool allow) {
        decisions.emplace_back(r.id, allow);
        // What the model does with a decision: a new list without it, which closes its panel.
        panels.sync({});
    };
    factory.allows[1]();
    // Still inside the click: the panel whose button was pressed must outlive its handler.
    EXPECT_TRUE(decisions.empty());
    EXPECT_NE(panels.panel(1), nullptr);
    EXPECT_FALSE(*factory.orderedOut[1]);
    // Queued before either decision is delivered. The first one empties the list and closes both
    // panels, yet the denial of request 2 must still be reported.
    factory.denies[2]();
    mainQueue.runReady();
    EXPECT_EQ(decisions, (std::vector<std::pair<int64_t, bool>>{{1, true}, {2, false}}));
    EXPECT_TRUE(*factory.orderedOut[1]);
}

TEST(ApprovalPanelsLifetime, ButtonsOutlivingThePanelsDoNothingAndNoScreenMeansNoPlacement) {
    FakeFactory factory;
    factory.screen.reset();
    CountingSound sound;
    CaptureExclusions exclusions;
    test::ManualMainQueue mainQueue;
    int calls = 0;
    {
        ApprovalPanels panels(factory, sound, mainQueue, exclusions);
        panels.onDecision = [&](const ApprovalRequest&, bool) { ++calls; };
        panels.sync({request(1)});
        // Without a screen the panel is still made and its window still excluded from capture; it
        // just gets no position.
        EXPECT_FALSE(static_cast<FakePanel*>(panels.panel(1))->at);
        EXPECT_EQ(exclusions.windowIDs("approval"), std::set<uint32_t>{1001});
        // Pressed while the panels live, delivered after they are gone.
        factory.denies[1]();
    }
    // The stored callback outlives the panels it was made for, so pressing it now must not reach
    // them. The queue is declared outside the block and can still run both presses, and neither
    // may count as a decision.
    factory.allows[1]();
    mainQueue.runReady();
    EXPECT_EQ(calls, 0);
}

}  // namespace
