// The main window's slow animations on a real desktop (Xvfb, openbox, picom): a minimized window
// animates nothing, so the frame pacer runs no timer, and the window shown again animates as before.
#include "ui/ModelFixture.hpp"
#include "ui/main/MainWindowView.hpp"
#include "ui/main/OverviewPage.hpp"
#include "ui/main/PulseRings.hpp"
#include "ui/main/StatusHero.hpp"
#include "ui/theme/FramePacer.hpp"

// Last: it brings Xlib, whose macros clash with Qt's names.
#include "ui/x11/DesktopTest.hpp"

using namespace norvale;
using namespace norvale::test;

TEST(MainWindowAnimations, AMinimizedWindowRunsNoPacingTimer) {
    auto model = makeModel();
    ServerSnapshot inUse = listeningServer();
    inUse.sessions = {sampleSession(3, "Ana’s iPhone", "ios")};
    model->apply(inUse);
    MainWindowView view(model);
    view.resize(1000, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    OverviewPage* page = nullptr;
    for (QWidget* w : view.findChildren<QWidget*>())
        if (auto* overview = dynamic_cast<OverviewPage*>(w)) page = overview;
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->hero()->rings(), nullptr);
    EXPECT_TRUE(FramePacer::animating(page->hero()->rings()));
    EXPECT_TRUE(FramePacer::running());

    view.showMinimized();
    EXPECT_TRUE(pumpUntil([&] { return view.isMinimized() && !FramePacer::running(); }))
        << "minimized " << view.isMinimized() << ", pacer running " << FramePacer::running();

    view.showNormal();
    view.activateWindow();
    EXPECT_TRUE(pumpUntil([&] { return !view.isMinimized() && FramePacer::running(); }));
    EXPECT_TRUE(FramePacer::animating(page->hero()->rings()));
}
