#include <gtest/gtest.h>

#include "support/ManualMainQueue.hpp"
#include "support/Samples.hpp"
#include "ui/ApprovalPanels.hpp"

using namespace norvale;
using namespace norvale::test;

namespace {

struct FakePanel : ApprovalPanel {
    FakePanel(uint32_t id, Size size) : id(id), sz(size) {}
    uint32_t windowId() const override { return id; }
    Size size() const override { return sz; }
    void moveTo(Point p) override { at = p; }
    void orderOut() override { *orderedOut = true; }
    uint32_t id;
    Size sz;
    std::optional<Point> at;
    std::shared_ptr<bool> orderedOut = std::make_shared<bool>(false);
};

struct FakeFactory : ApprovalPanelFactory {
    std::unique_ptr<ApprovalPanel> makePanel(const ApprovalRequest& r, std::function<void()> deny,
                                             std::function<void()> allow) override {
        made.push_back(r.id);
        denies[r.id] = std::move(deny);
        allows[r.id] = std::move(allow);
        // Requests with the outdated-app warning are taller.
        auto p = std::make_unique<FakePanel>(uint32_t(1000 + r.id), Size{380, r.outdatedApp ? 330.0 : 280.0});
        orderedOut[r.id] = p->orderedOut;
        return p;
    }
    std::optional<Rect> availableGeometry() override { return screen; }

    std::optional<Rect> screen = Rect{0, 30, 1920, 1050};
    std::vector<int64_t> made;
    std::map<int64_t, std::function<void()>> denies, allows;
    std::map<int64_t, std::shared_ptr<bool>> orderedOut;
};

struct CountingSound : SoundPlayer {
    void play(const std::string& id) override { played.push_back(id); }
    std::vector<std::string> played;
};

struct Panels : ::testing::Test {
    FakeFactory factory;
    CountingSound sound;
    CaptureExclusions exclusions;
    test::ManualMainQueue mainQueue;
    ApprovalPanels panels{factory, sound, mainQueue, exclusions};

    Point at(int64_t id) { return *static_cast<FakePanel*>(panels.panel(id))->at; }
};

TEST_F(Panels, NewRequestsStackFromTheTopRightOldestFirst) {
    panels.sync({sampleRequest(1), sampleRequest(2, {.outdatedApp = true}), sampleRequest(3)});
    EXPECT_EQ(factory.made, (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(panels.order(), (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(at(1), (Point{1920 - 380 - 12, 30 + 12}));
    EXPECT_EQ(at(2), (Point{1528, 42 + 280 + 10}));
    EXPECT_EQ(at(3), (Point{1528, 332 + 330 + 10}));
    EXPECT_EQ(sound.played, std::vector<std::string>(3, "message-new-instant"));
    EXPECT_EQ(exclusions.windowIDs("approval"), (std::set<uint32_t>{1001, 1002, 1003}));
}

// A 1080-px screen holds three panels in a column: the fourth starts a column to their left, so its
// buttons stay on the screen.
TEST_F(Panels, PanelsThatWouldEndBelowTheWorkAreaStartANewColumn) {
    factory.screen = Rect{0, 30, 1920, 1050};
    panels.sync({sampleRequest(1), sampleRequest(2), sampleRequest(3), sampleRequest(4), sampleRequest(5)});
    const double firstColumn = 1920 - 380 - 12, secondColumn = firstColumn - 380 - 10;
    EXPECT_EQ(at(3), (Point{firstColumn, 42 + 2 * (280 + 10)}));
    EXPECT_EQ(at(4), (Point{secondColumn, 42}));
    EXPECT_EQ(at(5), (Point{secondColumn, 42 + 280 + 10}));
    for (int64_t id = 1; id <= 5; ++id) EXPECT_LE(at(id).y + 280, 30 + 1050 - 12) << id;
}

TEST_F(Panels, TheSameListTwiceChangesNothing) {
    panels.sync({sampleRequest(1), sampleRequest(2)});
    int changes = 0;
    exclusions.setOnChange([&] { ++changes; });
    panels.sync({sampleRequest(1), sampleRequest(2)});
    EXPECT_EQ(factory.made.size(), 2u);
    EXPECT_EQ(sound.played.size(), 2u);
    EXPECT_EQ(changes, 0);
}

TEST_F(Panels, DroppingTheFirstMovesTheOthersUpAndKeepsTheirOrder) {
    panels.sync({sampleRequest(1), sampleRequest(2), sampleRequest(3)});
    Point second = at(2);
    // A new one arrives as the first goes, listed before the others: it still stacks last.
    panels.sync({sampleRequest(4), sampleRequest(2), sampleRequest(3)});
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
    panels.sync({sampleRequest(5), sampleRequest(5)});
    EXPECT_EQ(factory.made, std::vector<int64_t>{5});
    EXPECT_EQ(panels.order(), std::vector<int64_t>{5});
    EXPECT_TRUE(sound.played.empty());
}

TEST_F(Panels, ButtonsDecideOnALaterTurnAndLeaveThePanel) {
    panels.sync({sampleRequest(1), sampleRequest(2)});
    factory.allows[1]();  // no callback when the turn comes: nothing happens
    mainQueue.runReady();
    std::vector<std::pair<int64_t, bool>> decisions;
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
        panels.sync({sampleRequest(1)});
        EXPECT_FALSE(static_cast<FakePanel*>(panels.panel(1))->at);
        EXPECT_EQ(exclusions.windowIDs("approval"), std::set<uint32_t>{1001});
        // Pressed while the panels live, delivered after they are gone.
        factory.denies[1]();
    }
    factory.allows[1]();
    mainQueue.runReady();
    EXPECT_EQ(calls, 0);
}

}  // namespace
