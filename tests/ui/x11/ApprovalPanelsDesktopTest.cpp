// Approval panels on a real desktop (Xvfb, openbox, picom): where they go, what the window manager
// is told, who keeps the focus, what a click does, and what a screen capture of them shows.
// Qt first: Xlib's macros clash with Qt's names.
#include "ui/approval/ApprovalPanelWindow.hpp"
#include "ui/approval/ApprovalView.hpp"
#include "ui/components/Button.hpp"
#include "ui/approval/QtApprovalPanelFactory.hpp"
#include "ui/shell/QtMainQueue.hpp"
#include "ui/theme/Theme.hpp"
#include "ui/x11/DesktopTest.hpp"

#include <X11/Xlib-xcb.h>

#include "capture/CaptureExclusions.hpp"
#include "capture/DisplayDescriptor.hpp"
#include "linux/x11/FloatingWindowHints.hpp"
#include "linux/x11/RandRDisplayProvider.hpp"
#include "linux/x11/ScreenCaptureSource.hpp"
#include "support/FrameInbox.hpp"
#include "support/Samples.hpp"
#include "support/WatchingWindow.hpp"

using namespace norvale;
using namespace norvale::test;
using namespace std::chrono_literals;

namespace {

struct CountingSound : SoundPlayer {
    void play(const std::string& id) override { played.push_back(id); }
    std::vector<std::string> played;
};

// Odd ids ask from an iPhone, even ones from an Android phone with another code.
ApprovalRequest request(int64_t id, const std::string& name, bool outdated = false) {
    return test::sampleRequest(id, {.deviceName = name, .platform = id % 2 ? "ios" : "android",
                                    .sas = id % 2 ? "105 772" : "384 019",
                                    .deadline = std::chrono::system_clock::now() + 50s, .outdatedApp = outdated});
}

// A managed window of another client, focused by the window manager as a person would have it.
class Editor {
public:
    Editor() : display_(XOpenDisplay(desktop().display().c_str())) {
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 100, 100, 500, 400, 0, 0, 0xDDDDDD);
        XStoreName(display_, window_, "editor");
        XMapWindow(display_, window_);
        XSync(display_, False);
    }
    ~Editor() { XCloseDisplay(display_); }
    Window window() const { return window_; }

private:
    Display* display_;
    Window window_;
};

QPoint origin(Onlooker& onlooker, Window window) {
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(onlooker.display(), window, DefaultRootWindow(onlooker.display()), 0, 0, &x, &y, &child);
    return {x, y};
}

class ApprovalPanelsDesktop : public ::testing::Test {
protected:
    Onlooker onlooker;
    QtApprovalPanelFactory factory;
    CountingSound sound;
    CaptureExclusions& exclusions = CaptureExclusions::shared();
    QtMainQueue mainQueue;
    std::unique_ptr<ApprovalPanels> panels = std::make_unique<ApprovalPanels>(factory, sound, mainQueue, exclusions);

    ~ApprovalPanelsDesktop() override {
        panels.reset();
        exclusions.set({}, "approval");
    }

    Window windowOf(int64_t id) { return Window(panels->panel(id)->windowId()); }
    ApprovalPanelWindow& panelOf(int64_t id) { return *static_cast<ApprovalPanelWindow*>(panels->panel(id)); }
    bool settledAt(int64_t id, QPoint at) {
        return onlooker.viewable(windowOf(id)) && origin(onlooker, windowOf(id)) == at;
    }
};

TEST_F(ApprovalPanelsDesktop, StackKeepFocusAndFloatEverywhere) {
    Editor editor;
    ASSERT_TRUE(pumpUntil([&] { return onlooker.focus() == editor.window(); })) << "openbox did not focus the editor";

    panels->sync({request(1, "Maya’s iPhone"), request(2, "Pixel 8", true)});
    const int right = desktopWidth - 12;
    const int firstHeight = panelOf(1).window().height();
    const QPoint first(right - 380, 12), second(right - 380, 12 + firstHeight + 10);
    ASSERT_TRUE(pumpUntil([&] { return settledAt(1, first) && settledAt(2, second); }))
        << origin(onlooker, windowOf(1)).x() << "," << origin(onlooker, windowOf(1)).y();
    EXPECT_GT(panelOf(2).window().height(), firstHeight);  // the warning makes it taller
    EXPECT_EQ(sound.played.size(), 2u);
    pump(400ms);  // past the fade-in
    EXPECT_EQ(onlooker.focus(), editor.window());

    // What the window manager keeps: every desktop, above, out of the taskbar, never focused.
    // (openbox says "every desktop" by the desktop number alone, not by a sticky state.)
    xcb_connection_t* c = XGetXCBConnection(onlooker.display());
    for (int64_t id : {1, 2}) {
        EXPECT_EQ(windowDesktop(c, xcb_window_t(windowOf(id))), allDesktops);
        auto states = windowStates(c, xcb_window_t(windowOf(id)));
        for (const char* state : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
            EXPECT_NE(std::find(states.begin(), states.end(), state), states.end())
                << state << " not in " << ::testing::PrintToString(states);
        EXPECT_FALSE(windowAcceptsInput(c, xcb_window_t(windowOf(id))));
    }
    QImage shot = onlooker.screen();
    EXPECT_TRUE(RenderHarness::writePNG(shot, QStringLiteral(NORVALE_BINARY_DIR "/ui-images/approval-panels-desktop.png")));
    // Rounded corners: at each corner of a panel the desktop behind shows; along its edges, between
    // the corners, the panel's own surface.
    const QRgb surface = Theme::approvalPanelBackground().rgb();
    const QSize size = panelOf(1).window().size();
    for (const QPoint corner : {QPoint(0, 0), QPoint(size.width() - 1, 0), QPoint(0, size.height() - 1),
                                QPoint(size.width() - 1, size.height() - 1), QPoint(1, 1)})
        EXPECT_NE(shot.pixel(first + corner), surface) << corner.x() << "," << corner.y();
    for (const QPoint edge :
         {QPoint(size.width() / 2, 0), QPoint(0, size.height() / 2), QPoint(size.width() - 1, size.height() / 2)})
        EXPECT_EQ(shot.pixel(first + edge), surface) << edge.x() << "," << edge.y();

    // The same list again: nothing new, no sound. Without the first: the second moves up.
    panels->sync({request(1, "Maya’s iPhone"), request(2, "Pixel 8", true)});
    EXPECT_EQ(sound.played.size(), 2u);
    Window gone = windowOf(1);
    panels->sync({request(2, "Pixel 8", true)});
    ASSERT_TRUE(pumpUntil([&] { return settledAt(2, {right - 380, 12}); }));
    EXPECT_EQ(second.y() - (firstHeight + 10), 12);
    EXPECT_FALSE(onlooker.viewable(gone));
    EXPECT_EQ(exclusions.windowIDs("approval"), std::set<uint32_t>{uint32_t(windowOf(2))});
    EXPECT_EQ(onlooker.focus(), editor.window());
}

TEST_F(ApprovalPanelsDesktop, AClickOnAllowDecidesAndLeavesThePanelWhichDragsAndComesBack) {
    std::vector<std::pair<int64_t, bool>> decisions;
    panels->onDecision = [&](const ApprovalRequest& r, bool allow) { decisions.emplace_back(r.id, allow); };
    panels->sync({request(3, "Maya’s iPhone")});
    const QPoint at(desktopWidth - 12 - 380, 12);
    ASSERT_TRUE(pumpUntil([&] { return settledAt(3, at); }));
    pump(400ms);
    Button& allow = panelOf(3).view().allowButton();
    const QPoint centre = allow.mapTo(&panelOf(3).window(), allow.rect().center()) + at;
    onlooker.click(centre.x(), centre.y());
    ASSERT_TRUE(pumpUntil([&] { return !decisions.empty(); }));
    EXPECT_EQ(decisions, (std::vector<std::pair<int64_t, bool>>{{3, true}}));
    pump(200ms);
    EXPECT_TRUE(onlooker.viewable(windowOf(3)));

    // Dragged by its background (the code block's caption), it follows the pointer...
    const QPoint grip = at + QPoint(190, 128);
    onlooker.drag(grip, grip + QPoint(-300, 200));
    ASSERT_TRUE(pumpUntil([&] { return origin(onlooker, windowOf(3)) == at + QPoint(-300, 200); }))
        << origin(onlooker, windowOf(3)).x() << "," << origin(onlooker, windowOf(3)).y();
    EXPECT_EQ(decisions.size(), 1u);
    // ...and the next list puts it back in the stack.
    panels->sync({request(3, "Maya’s iPhone")});
    ASSERT_TRUE(pumpUntil([&] { return settledAt(3, at); }));
}

// More panels than the screen is tall: each stands whole on the screen, and the last one's "Allow",
// which would have been below the bottom edge, takes a click.
TEST_F(ApprovalPanelsDesktop, APanelBeyondTheBottomGoesToANewColumnWithinReach) {
    std::vector<std::pair<int64_t, bool>> decisions;
    panels->onDecision = [&](const ApprovalRequest& r, bool allow) { decisions.emplace_back(r.id, allow); };
    panels->sync({request(1, "Maya’s iPhone"), request(2, "Pixel 8"), request(3, "Studio iPad"), request(4, "Léa’s Tab")});
    // Two fit above the 800-pixel bottom edge; the third and fourth go on to their left.
    const int height = panelOf(1).window().height();
    const int first = desktopWidth - 12 - 380, second = first - 10 - 380;
    const std::pair<int64_t, QPoint> expected[] = {
        {1, {first, 12}}, {2, {first, 22 + height}}, {3, {second, 12}}, {4, {second, 22 + height}}};
    ASSERT_TRUE(pumpUntil([&] {
        return std::all_of(std::begin(expected), std::end(expected), [&](const auto& e) { return settledAt(e.first, e.second); });
    })) << origin(onlooker, windowOf(4)).x() << "," << origin(onlooker, windowOf(4)).y();
    pump(400ms);
    const QRect screen(0, 0, desktopWidth, desktopHeight);
    for (int64_t id : {1, 2, 3, 4}) {
        const QRect frame(origin(onlooker, windowOf(id)), panelOf(id).window().size());
        EXPECT_TRUE(screen.contains(frame)) << id << " at " << frame.x() << "," << frame.y();
    }
    QImage shot = onlooker.screen();
    EXPECT_TRUE(RenderHarness::writePNG(shot, QStringLiteral(NORVALE_BINARY_DIR "/ui-images/approval-panels-columns-desktop.png")));

    Button& allow = panelOf(4).view().allowButton();
    const QPoint centre = allow.mapTo(&panelOf(4).window(), allow.rect().center()) + origin(onlooker, windowOf(4));
    onlooker.click(centre.x(), centre.y());
    ASSERT_TRUE(pumpUntil([&] { return !decisions.empty(); }));
    EXPECT_EQ(decisions, (std::vector<std::pair<int64_t, bool>>{{4, true}}));
}

// The stream a device receives never holds a pixel of a panel, though the screen shows it.
TEST_F(ApprovalPanelsDesktop, ScreenCaptureHasNoPixelOfThePanel) {
    WatchingWindow backdrop(desktop().display(), desktopWidth, desktopHeight, 0x00FF00);
    XLowerWindow(onlooker.display(), backdrop.window());
    XSync(onlooker.display(), False);
    panels->sync({request(5, "Maya’s iPhone", true)});
    const QPoint at(desktopWidth - 12 - 380, 12);
    ASSERT_TRUE(pumpUntil([&] { return settledAt(5, at); }));
    const QSize size = panelOf(5).window().size();
    const QRect panelRect(at, size);
    // On screen, the panel is there.
    ASSERT_TRUE(pumpUntil([&] { return onlooker.screen().pixel(at + QPoint(60, 60)) != 0xFF00FF00u; }));

    // The pointer, which the capture draws over everything, away from the panel.
    XWarpPointer(onlooker.display(), 0, DefaultRootWindow(onlooker.display()), 0, 0, 0, 0, 10, 700);
    XSync(onlooker.display(), False);
    RandRDisplayProvider displays(desktop().display());
    auto list = displays.query();
    ASSERT_FALSE(list.empty());
    auto source = std::make_shared<ScreenCaptureSource>(ScreenCaptureSource::Options{desktop().display()});
    FrameInbox inbox(*source);
    source->start(list[0], desktopWidth, desktopHeight, 30);
    auto frame = inbox.waitFor([](const PixelBuffer&) { return true; });
    ASSERT_TRUE(frame);
    source->stop();
    const PixelBuffer& b = *frame->pixelBuffer;
    const uint32_t fill = b.pixel(at.x(), at.y());
    int differing = 0;
    for (int y = panelRect.top(); y <= panelRect.bottom(); ++y)
        for (int x = panelRect.left(); x <= panelRect.right(); ++x) differing += b.pixel(x, y) != fill;
    EXPECT_EQ(differing, 0);
    EXPECT_NE(fill, 0xFF00FF00u);
    EXPECT_EQ(b.pixel(at.x() - 1, at.y()), 0xFF00FF00u);
    EXPECT_EQ(b.pixel(at.x(), panelRect.bottom() + 1), 0xFF00FF00u);

    QImage seen(b.width(), b.height(), QImage::Format_RGB32);
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) seen.setPixel(x, y, b.pixel(x, y));
    EXPECT_TRUE(RenderHarness::writePNG(seen, QStringLiteral(NORVALE_BINARY_DIR "/ui-images/approval-panel-as-streamed.png")));
}

}  // namespace
