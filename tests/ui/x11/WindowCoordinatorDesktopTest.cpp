// The coordinator's windows on a real desktop (Xvfb, openbox, picom), as the window manager and a
// second client see them: a window shown again comes forward, also when it was minimized, and takes
// the place of the tray panel it was chosen in.
// Qt first: Xlib's macros clash with Qt's names.
#include "ui/shell/WindowCoordinator.hpp"
#include "ui/ModelFixture.hpp"
#include "ui/x11/DesktopTest.hpp"

using namespace norvale;
using namespace norvale::test;

namespace {

TEST(WindowCoordinatorDesktop, AMinimizedWindowShownAgainIsRestoredInFrontAndActive) {
    Onlooker onlooker;
    TempDir dir;
    auto model = makeModel();
    WindowCoordinator windows(model, dir.file("windows.ini"));
    struct Case {
        const char* name;
        std::function<void()> show;
        std::function<QWidget*()> window;
    };
    const Case cases[] = {
        {"main", [&] { windows.showMain(); }, [&] { return windows.mainWindow(); }},
        {"support", [&] { windows.showSupport(); }, [&] { return windows.supportWindow(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.show();
        const Window window = Window(c.window()->winId());
        ASSERT_TRUE(pumpUntil([&] { return onlooker.activeWindow() == window; }));

        // What the title bar's minimize button does: ask the window manager for the iconic state, and
        // wait until Qt has seen it too, as an application has long before the user asks again. On a
        // loaded machine the window manager can still be taking the window in when the first request
        // comes and pass it over, so the request is repeated now and then.
        QElapsedTimer asked;
        ASSERT_TRUE(pumpUntil(
            [&] {
                if (!asked.isValid() || asked.elapsed() > 1000) {
                    XIconifyWindow(onlooker.display(), window, DefaultScreen(onlooker.display()));
                    XSync(onlooker.display(), False);
                    asked.start();
                }
                return onlooker.minimized(window) && onlooker.activeWindow() != window && c.window()->isMinimized();
            },
            std::chrono::seconds(20)));

        // Chosen in the tray panel: the panel, a popup, is open when the window comes back.
        QWidget panel(nullptr, Qt::Popup | Qt::FramelessWindowHint);
        panel.setGeometry(900, 40, 300, 200);
        panel.show();
        ASSERT_TRUE(pumpUntil([&] { return onlooker.viewable(Window(panel.winId())); }));

        c.show();
        EXPECT_TRUE(pumpUntil([&] { return !onlooker.viewable(Window(panel.winId())); })) << "the panel stays over it";
        EXPECT_TRUE(pumpUntil([&] {
            return !onlooker.minimized(window) && onlooker.viewable(window) && onlooker.activeWindow() == window &&
                   onlooker.frontWindow() == window;
        })) << "minimized " << onlooker.minimized(window) << ", active 0x" << std::hex << onlooker.activeWindow()
            << ", front 0x" << onlooker.frontWindow() << ", this 0x" << window;
        EXPECT_FALSE(c.window()->isMinimized());
    }
    pump(std::chrono::milliseconds(500));  // painted and composited, for the picture
    QImage shot = onlooker.screen();
    EXPECT_TRUE(
        RenderHarness::writePNG(shot, QStringLiteral(NORVALE_BINARY_DIR "/ui-images/windows-restored-desktop.png")));
}

}  // namespace
