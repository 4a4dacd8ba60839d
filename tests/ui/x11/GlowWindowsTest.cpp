// The edge glow on a real desktop: Xvfb, openbox and picom, with a second X client looking on.
// Before Qt, whose "emit" keyword would clash with the logger's.
#include "kit/Log.hpp"

#include "ui/x11/DesktopTest.hpp"

#include "support/WatchingWindow.hpp"
#include "ui/glow/GlowController.hpp"
#include "ui/glow/GlowOverlayWindow.hpp"
#include "ui/glow/QtGlowSurfaces.hpp"
#include "ui/shell/QtMainQueue.hpp"

using namespace norvale;
using namespace norvale::test;
using namespace std::chrono_literals;

namespace {

const std::string glowTitle = "Ombrelune glow";

bool reddish(QRgb c) { return qRed(c) > 200 && qGreen(c) < 200 && qBlue(c) < 120; }

// Something that looks like a working desktop: a grey-blue background and two windows on it.
void paintSampleDesktop(WatchingWindow& background) {
    Display* d = XOpenDisplay(desktop().display().c_str());
    ASSERT_NE(d, nullptr);
    // Drawn into the window's background pixmap, so that the server repaints it on every expose.
    Pixmap picture = XCreatePixmap(d, background.window(), desktopWidth, desktopHeight,
                                   unsigned(DefaultDepth(d, DefaultScreen(d))));
    GC gc = XCreateGC(d, picture, 0, nullptr);
    auto fill = [&](unsigned long rgb, int x, int y, int w, int h) {
        XSetForeground(d, gc, rgb);
        XFillRectangle(d, picture, gc, x, y, unsigned(w), unsigned(h));
    };
    fill(0x3A4A5C, 0, 0, desktopWidth, desktopHeight);
    fill(0xF4F1EC, 140, 110, 620, 420);  // a document window
    fill(0xDAD5CC, 140, 110, 620, 28);
    for (int line = 0; line < 10; ++line) fill(0x9A948A, 170, 170 + line * 30, 420 + (line % 3) * 60, 8);
    fill(0x1E1E24, 700, 300, 460, 320);  // a terminal
    fill(0x2E2E36, 700, 300, 460, 24);
    for (int line = 0; line < 8; ++line) fill(0x6BCB77, 716, 340 + line * 30, 120 + (line % 4) * 70, 8);
    XFreeGC(d, gc);
    XSetWindowBackgroundPixmap(d, background.window(), picture);
    XClearWindow(d, background.window());
    XFreePixmap(d, picture);
    XSync(d, False);
    XCloseDisplay(d);
}

TEST(GlowWindows, AboveEverythingClickThroughAndGoneAfterTheFade) {
    Onlooker onlooker;
    WatchingWindow below(desktop().display(), desktopWidth, desktopHeight, 0x3A4A5C);
    paintSampleDesktop(below);
    QtMainQueue queue;
    QtGlowSurfaces surfaces;
    CaptureExclusions exclusions;
    GlowController glow(surfaces, queue, exclusions);

    glow.setVisible(true);
    ASSERT_EQ(glow.windows().size(), 1u);
    const Window overlay = glow.windows()[0]->windowId();
    EXPECT_EQ(exclusions.windowIDs("glow"), std::set<uint32_t>{uint32_t(overlay)});
    ASSERT_TRUE(pumpUntil([&] { return onlooker.viewable(overlay); }));
    // Mapped after the window below: on top of it, though that one is unmanaged and raised too.
    EXPECT_GT(onlooker.stackingIndex(overlay), onlooker.stackingIndex(below.window()));

    // Faded in: the screen's edge is the glow's orange over the desktop, its middle untouched.
    QImage shot;
    ASSERT_TRUE(pumpUntil([&] {
        shot = onlooker.screen();
        return reddish(shot.pixel(1, 400)) && reddish(shot.pixel(640, 1));
    })) << std::hex << shot.pixel(1, 400);
    EXPECT_EQ(shot.pixel(640, 60), 0xFF3A4A5Cu);
    EXPECT_EQ(shot.pixel(400, 300), 0xFFF4F1ECu);
    EXPECT_TRUE(RenderHarness::writePNG(shot, QStringLiteral(NORVALE_BINARY_DIR "/ui-images/glow-desktop.png")));

    // A click on the glow band lands on the window below it.
    below.drain();
    onlooker.click(6, 300);
    XEvent press = below.press(1);
    EXPECT_EQ(press.xbutton.x_root, 6);
    EXPECT_EQ(press.xbutton.y_root, 300);

    // Hidden: unregistered at once, still mapped while it fades, unmapped after.
    glow.setVisible(false);
    EXPECT_TRUE(exclusions.windowIDs("glow").empty());
    EXPECT_TRUE(onlooker.viewable(overlay));
    ASSERT_TRUE(pumpUntil([&] { return !onlooker.viewable(overlay); }, 3s));
    // The compositor repaints what the glow covered a moment after the unmap, not with it.
    QRgb edge = 0;
    EXPECT_TRUE(pumpUntil([&] { return (edge = onlooker.pixel(1, 400)) == 0xFF3A4A5Cu; })) << std::hex << edge;
}

TEST(GlowWindows, BreathingStaysWithinItsRange) {
    struct Row {
        double t, opacity;
    };
    for (Row row : {Row{0, 1.0}, {1.2, 0.85}, {2.4, 0.7}, {3.6, 0.85}, {4.8, 1.0}, {7.2, 0.7}})
        EXPECT_NEAR(GlowOverlayWindow::breath(row.t), row.opacity, 1e-9) << row.t;
}

// An open popup (the tray panel) sees nothing of the glow: it stays open and keeps its grab while
// the glow shows, fades and goes.
TEST(GlowWindows, ShowingAndHidingTheGlowLeavesAnOpenPopupOpen) {
    Onlooker onlooker;
    QWidget popup(nullptr, Qt::Popup | Qt::FramelessWindowHint);
    popup.setGeometry(900, 40, 300, 200);
    popup.show();
    const Window popupWindow = Window(popup.winId());
    ASSERT_TRUE(pumpUntil([&] { return onlooker.viewable(popupWindow); }));
    QtMainQueue queue;
    QtGlowSurfaces surfaces;
    CaptureExclusions exclusions;
    GlowController glow(surfaces, queue, exclusions);

    glow.setVisible(true);
    ASSERT_EQ(glow.windows().size(), 1u);
    const Window overlay = glow.windows()[0]->windowId();
    ASSERT_TRUE(pumpUntil([&] { return onlooker.viewable(overlay) && reddish(onlooker.pixel(1, 400)); }));
    EXPECT_TRUE(onlooker.viewable(popupWindow)) << "the glow's showing closed the popup";
    EXPECT_EQ(QApplication::activePopupWidget(), &popup);

    glow.setVisible(false);
    ASSERT_TRUE(pumpUntil([&] { return !onlooker.viewable(overlay); }, 3s));
    EXPECT_TRUE(onlooker.viewable(popupWindow));
    EXPECT_EQ(QApplication::activePopupWidget(), &popup);
    popup.close();
}

// Runs last: it takes the compositor away for good.
TEST(GlowWindows, WithoutACompositorNoWindowIsMapped) {
    desktop().stopCompositor();
    std::vector<std::string> lines;
    setLogSink([&](LogLevel, std::string_view, std::string_view m) { lines.emplace_back(m); });
    Onlooker onlooker;
    QtMainQueue queue;
    QtGlowSurfaces surfaces;
    CaptureExclusions exclusions;
    GlowController glow(surfaces, queue, exclusions);
    glow.setVisible(true);
    pump(300ms);
    setLogSink(nullptr);
    EXPECT_TRUE(glow.windows().empty());
    EXPECT_EQ(onlooker.viewableNamed(glowTitle), 0);
    EXPECT_EQ(lines, std::vector<std::string>{"edge glow not shown: no compositing manager owns _NET_WM_CM_S0"});
}

}  // namespace
