// Where the tray's popup opens: at the icon, downward from a tray at the top, upward from one at the
// bottom, kept on the screen; and the icon's in-use form follows the signed-in sessions.
#include <gtest/gtest.h>

#include <QTest>

#include "UiTest.hpp"
#include "ui/menubar/MenuBarExtra.hpp"
#include "ui/menubar/MenuBarIcon.hpp"
#include "ui/menubar/MenuBarPanel.hpp"
#include "ui/ModelFixture.hpp"
#include "ui/snapshots/RenderHarness.hpp"

using namespace norvale;

namespace {

// The rule, worked through: the popup is centred on the anchor and 4 points clear of it, then
// clamped to the available area. At top right the anchor's centre is 1256 + 12 = 1268, so the left
// edge would be 1268 - 170 = 1098; the screen allows at most 1280 - 340 = 940. The y is 24 + 4 =
// 28.
TEST(MenuBarExtra, PopupOpensAtTheIconAndStaysOnTheScreen) {
    const QRect screen(0, 0, 1280, 800);
    const QSize popup(340, 400);
    struct Case {
        const char* what;
        QRect anchor;
        QRect available;
        QPoint expected;
    };
    // Two cases guard the coordinates themselves. The second screen starts at x = 1280, so its
    // limit is 2560 - 340 = 2220, not 940. On the 300-point screen neither side has room for 400
    // points, and the popup keeps its top edge visible at y = 0.
    const Case cases[] = {
        {"tray top right: below, pushed in from the right edge", {1256, 0, 24, 24}, {0, 24, 1280, 776}, {940, 28}},
        {"tray top middle: centred below", {600, 0, 24, 24}, screen, {442, 28}},
        {"tray bottom right: above", {1256, 776, 24, 24}, {0, 0, 1280, 776}, {940, 776 - 4 - 400}},
        {"pointer at the bottom left: above, pushed in from the left", {10, 790, 1, 1}, screen, {0, 790 - 4 - 400}},
        {"second screen on the right", {2500, 0, 24, 24}, {1280, 0, 1280, 800}, {2220, 28}},
        {"a screen lower than the popup: its top", {600, 0, 24, 24}, {0, 0, 1280, 300}, {442, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MenuBarExtra::popupPosition(c.anchor, popup, c.available), c.expected) << c.what;
}

TEST(MenuBarExtra, TheTrayIconTakesItsInUseFormWhileASessionIsSignedIn) {
    // Qt needs its application object before any pixmap or widget exists, so this comes ahead of
    // the tray icon.
    RenderHarness::application();
    auto model = test::makeModel();
    MenuBarExtra extra(model, {}, {});
    // Fetches the icon anew on each call and counts the pixels of exactly the in-use colour, with
    // alpha masked off. Blended edge pixels may not match, so the checks ask for none or some and
    // not for a fixed number.
    auto orange = [&] {
        const QImage image = extra.trayIcon().icon().pixmap(QSize(40, 36)).toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) count += (image.pixel(x, y) & 0xFFFFFF) == MenuBarIcon::inUseColor;
        return count;
    };
    EXPECT_EQ(orange(), 0);
    ServerSnapshot snapshot = test::listeningServer();
    SessionSnapshot phone;
    phone.id = 1;
    phone.deviceID = "phone";
    phone.phase = SessionSnapshot::Phase::connected;
    snapshot.sessions = {phone};
    model->apply(snapshot);
    EXPECT_GT(orange(), 0);
    EXPECT_EQ(extra.trayIcon().toolTip(), MenuBarIcon::accessibilityDescription(true));
    // A snapshot replaces the one before it, so applying one without the phone is how the phone
    // signs out.
    model->apply(test::listeningServer());
    EXPECT_EQ(orange(), 0);
}

// Open, the popup is as tall as the panel in it, after changes that shrink it as after those that
// grow it: no blank band below the commands until the next opening.
TEST(MenuBarExtra, ThePopupFollowsThePanelsHeightWhileOpen) {
    ManualAnimationClock clock;
    auto model = test::makeModel();
    model->apply(test::listeningServer());
    // Hands over the whole list of sessions each time: leaving one out disconnects it, and an
    // empty list signs everyone out.
    const auto signIn = [&](std::vector<SessionSnapshot> sessions) {
        ServerSnapshot snapshot = test::listeningServer();
        snapshot.sessions = std::move(sessions);
        model->apply(snapshot);
    };
    // Filled in by the factory below when the popup builds its panel, so that the steps can click
    // inside the very panel on show.
    MenuBarPanel* panel = nullptr;
    MenuBarExtra extra(
        model, [&panel](std::shared_ptr<AppModel> m, std::function<void()> onOpen) {
            return panel = new MenuBarPanel(std::move(m), false, std::move(onOpen));
        },
        {});
    extra.togglePanel();
    QWidget* popup = extra.panelWindow();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->isVisible());
    ASSERT_NE(panel, nullptr);
    // The expected height comes from a second panel built over the same model, so it holds
    // whatever the fonts measure.
    EXPECT_EQ(popup->height(), MenuBarPanel(model, false, {}).sizeHint().height()) << "at opening";

    struct Step {
        const char* what;
        std::function<void()> change;
    };
    // The steps build on one another and must keep their order: the last click closes the pairing
    // area that the third step opened.
    const Step steps[] = {
        {"two devices sign in", [&] { signIn({test::signedInSession(3, "Ana"), test::signedInSession(5, "Pixel", "android")}); }},
        {"one is disconnected", [&] { signIn({test::signedInSession(3, "Ana")}); }},
        {"the pairing area opens", [&] { QTest::mouseClick(panel->pairingRow(), Qt::LeftButton); }},
        {"new devices are turned off", [&] { model->setAllowNewDevices(false); }},
        {"and on again", [&] { model->setAllowNewDevices(true); }},
        {"the code switches to Browser", [&] { model->setPairingQR(PairingQRKind::browser); }},
        {"the last device leaves", [&] { signIn({}); }},
        {"the pairing area closes", [&] { QTest::mouseClick(panel->pairingRow(), Qt::LeftButton); }},
    };
    int before = popup->height();
    for (const Step& step : steps) {
        step.change();
        // Runs the animation past its end, then lets posted events, layout requests among them,
        // arrive before any height is read.
        clock.advanceBy(Theme::spring().durationMs() + 16);
        QCoreApplication::processEvents();
        MenuBarPanel fresh(model, panel->showPairing(), {});
        EXPECT_EQ(popup->height(), fresh.sizeHint().height()) << step.what;
        EXPECT_EQ(panel->height(), popup->height()) << step.what;
        // Without this, a step that changed nothing would pass the two comparisons above.
        EXPECT_NE(popup->height(), before) << step.what << ": the change shows nothing";
        before = popup->height();
    }
}

// Once open and still, the popup does nothing: no layout pass follows another while nothing
// changes (before, the panel's size following its content asked for the next pass, a core's work).
TEST(MenuBarExtra, AnOpenPopupAtRestLaysNothingOut) {
    auto model = test::makeModel();
    model->apply(test::listeningServer());
    MenuBarExtra extra(
        model, [](std::shared_ptr<AppModel> m, std::function<void()> onOpen) {
            return new MenuBarPanel(std::move(m), false, std::move(onOpen));
        },
        {});
    extra.togglePanel();
    // Opening causes layout passes of its own. The counter is therefore created only after the
    // window is exposed and has had 200 ms to settle, and it counts over the 300 ms that follow.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(extra.panelWindow()));
    QTest::qWait(200);
    test::EventCounter layouts(QEvent::LayoutRequest);
    QTest::qWait(300);
    EXPECT_EQ(layouts.total(), 0);
}

}  // namespace
