// The application's Quit gestures as the desktop shell gives them: Ctrl+Q in any of its windows, and
// closing the main window while no tray holds the application.
#include <QTest>
#include <QWidget>

#include "ModelFixture.hpp"
#include "UiTest.hpp"
#include "ui/shell/DesktopShell.hpp"
#include "ui/components/ShellActions.hpp"

using namespace norvale;
using namespace norvale::test;

namespace {

struct NoSupport final : SupportSending {
    void send(const SupportRequest&, std::function<void(SupportResult)>) override {}
};

TEST(DesktopShell, CtrlQInEveryWindowAndClosingTheMainWindowWithoutATrayAskForTheOrderlyQuit) {
    RenderHarness::application();
    int quits = 0;
    setOrderlyQuitHandler([&] { ++quits; });
    bool tray = true;
    TempDir dir;
    auto model = makeModel();
    ManualMainQueue queue;
    DesktopShell shell(model, queue, dir.file("window-frames.ini"), std::make_shared<NoSupport>(),
                       [&] { return tray; });
    shell.showMain();
    shell.showSupport();
    shell.showOnboarding([] {});
    QWidget* main = shell.windows().mainWindow();
    QWidget* support = shell.windows().supportWindow();
    QWidget* onboarding = shell.windows().onboardingWindow();

    struct Row {
        const char* what;
        QWidget* window;
        QKeyCombination keys;
        int quits;
    };
    for (const Row& row : {Row{"main", main, Qt::CTRL | Qt::Key_Q, 1}, Row{"support", support, Qt::CTRL | Qt::Key_Q, 2},
                           Row{"onboarding", onboarding, Qt::CTRL | Qt::Key_Q, 3},
                           Row{"other keys", main, Qt::CTRL | Qt::Key_W, 3}, Row{"plain q", main, Qt::Key_Q, 3}}) {
        QTest::keyClick(row.window, row.keys.key(), row.keys.keyboardModifiers());
        EXPECT_EQ(quits, row.quits) << row.what;
    }

    // With a tray, closing a window only hides it.
    main->close();
    support->close();
    EXPECT_EQ(quits, 3);
    // Without one, the main window is the application; the others still only hide.
    tray = false;
    shell.showMain();
    shell.showSupport();
    support->close();
    EXPECT_EQ(quits, 3);
    main->close();
    EXPECT_EQ(quits, 4);
    EXPECT_FALSE(main->isVisible());
    setOrderlyQuitHandler({});
}

}  // namespace
