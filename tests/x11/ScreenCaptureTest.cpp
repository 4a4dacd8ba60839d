#include <gtest/gtest.h>
// After gtest: Xlib defines None as a macro.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "capture/CaptureExclusions.hpp"
#include "kit/Log.hpp"
#include "linux/x11/RandRDisplayProvider.hpp"
#include "linux/x11/ScreenCaptureSource.hpp"
#include "support/FrameInbox.hpp"
#include "support/TestServers.hpp"

namespace norvale {
namespace {

using test::XServer;

// A second X client that puts known pixels on the screen.
class Painter {
public:
    explicit Painter(const std::string& name) : display_(XOpenDisplay(name.c_str())) {
        if (!display_) throw std::runtime_error("cannot open " + name);
        // A 4x4 opaque white cursor with its hot spot at the top-left corner, and an invisible one.
        Window root = DefaultRootWindow(display_);
        Pixmap solid = XCreatePixmap(display_, root, 4, 4, 1);
        Pixmap empty = XCreatePixmap(display_, root, 4, 4, 1);
        GC gc = XCreateGC(display_, solid, 0, nullptr);
        XSetForeground(display_, gc, 1);
        XFillRectangle(display_, solid, gc, 0, 0, 4, 4);
        XSetForeground(display_, gc, 0);
        XFillRectangle(display_, empty, gc, 0, 0, 4, 4);
        XFreeGC(display_, gc);
        XColor white{}, black{};
        white.red = white.green = white.blue = 0xFFFF;
        whiteCursor_ = XCreatePixmapCursor(display_, solid, solid, &white, &black, 0, 0);
        noCursor_ = XCreatePixmapCursor(display_, empty, empty, &white, &black, 0, 0);
        XFreePixmap(display_, solid);
        XFreePixmap(display_, empty);
    }
    ~Painter() { XCloseDisplay(display_); }

    // An override-redirect window filled with `rgb`, showing the white or no cursor.
    Window window(int x, int y, int w, int h, uint32_t rgb, bool whiteCursor = false) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = rgb;
        attributes.cursor = whiteCursor ? whiteCursor_ : noCursor_;
        Window win = XCreateWindow(display_, DefaultRootWindow(display_), x, y, unsigned(w), unsigned(h), 0,
                                   CopyFromParent, InputOutput, CopyFromParent,
                                   CWOverrideRedirect | CWBackPixel | CWCursor, &attributes);
        XMapRaised(display_, win);
        XSync(display_, False);
        return win;
    }
    void fill(Window win, int x, int y, int w, int h, uint32_t rgb) {
        GC gc = XCreateGC(display_, win, 0, nullptr);
        XSetForeground(display_, gc, rgb);
        XFillRectangle(display_, win, gc, x, y, unsigned(w), unsigned(h));
        XFreeGC(display_, gc);
        XSync(display_, False);
    }
    void pointerTo(int x, int y) {
        XWarpPointer(display_, None, DefaultRootWindow(display_), 0, 0, 0, 0, x, y);
        XSync(display_, False);
    }
    Display* display() const { return display_; }

private:
    Display* display_;
    Cursor whiteCursor_ = 0;
    Cursor noCursor_ = 0;
};

using test::FrameInbox;

// The colour at (x, y) as 0xRRGGBB: captured frames carry the alpha byte the server left, which
// nobody reads.
uint32_t rgbAt(const PixelBuffer& b, int x, int y) { return b.pixel(x, y) & 0xFFFFFF; }

bool allPixels(const PixelBuffer& b, uint32_t rgb) {
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            if (rgbAt(b, x, y) != rgb) return false;
    return true;
}

bool near(uint32_t a, uint32_t b, int tolerance = 6) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

DisplayDescriptor displayNamed(RandRDisplayProvider& provider, int index) {
    auto list = provider.query();
    if (int(list.size()) <= index) throw std::runtime_error("display missing");
    return list[size_t(index)];
}

TEST(ScreenCapture, FullSizeScaledAndOnlyWhenSomethingChanged) {
    XServer server(XServer::Kind::xvfb, 640, 480);
    Painter painter(server.display());
    RandRDisplayProvider provider(server.display());
    auto display = displayNamed(provider, 0);
    Window win = painter.window(0, 0, 640, 480, 0x204060);
    painter.pointerTo(600, 20);

    auto source = std::make_shared<ScreenCaptureSource>(ScreenCaptureSource::Options{server.display()});
    FrameInbox inbox(*source);
    source->start(display, 640, 480, 60);
    auto first = inbox.waitFor([](const PixelBuffer&) { return true; });
    ASSERT_TRUE(first);
    EXPECT_EQ(first->pixelBuffer->width(), 640);
    EXPECT_EQ(first->pixelBuffer->height(), 480);
    EXPECT_TRUE(allPixels(*first->pixelBuffer, 0x204060));  // the invisible cursor changes nothing
    EXPECT_LE(first->displayTime, first->arrival);

    // Nothing changes: the source keeps ticking without making frames.
    ASSERT_TRUE(test::waitUntil([&] { return source->unchangedTicks() >= 10; }));
    EXPECT_EQ(inbox.count(), 1u);

    // A change inside the display makes one new frame showing it.
    painter.fill(win, 100, 50, 40, 30, 0xFF0000);
    auto changed = inbox.waitFor([](const PixelBuffer& b) { return rgbAt(b, 100, 50) == 0xFF0000; });
    ASSERT_TRUE(changed);
    const PixelBuffer& c = *changed->pixelBuffer;
    EXPECT_EQ(rgbAt(c, 139, 79), 0xFF0000u);
    EXPECT_EQ(rgbAt(c, 140, 80), 0x204060u);
    EXPECT_EQ(rgbAt(c, 99, 49), 0x204060u);
    uint64_t ticks = source->unchangedTicks();
    ASSERT_TRUE(test::waitUntil([&] { return source->unchangedTicks() >= ticks + 10; }));
    EXPECT_EQ(inbox.count(), 2u);

    // Scaled to half size: quadrants keep their colours within the filter's tolerance.
    painter.fill(win, 0, 0, 320, 240, 0x00FF00);
    painter.fill(win, 320, 240, 320, 240, 0x0000FF);
    source->reconfigure(320, 240, 30);
    auto scaled = inbox.waitFor([](const PixelBuffer& b) { return b.width() == 320; });
    ASSERT_TRUE(scaled);
    const PixelBuffer& s = *scaled->pixelBuffer;
    EXPECT_EQ(s.height(), 240);
    EXPECT_TRUE(near(s.pixel(40, 40), 0x00FF00));
    EXPECT_TRUE(near(s.pixel(280, 200), 0x0000FF));
    EXPECT_TRUE(near(s.pixel(280, 40), 0x204060));
    EXPECT_TRUE(near(s.pixel(159, 119), 0x00FF00));
    source->stop();
}

TEST(ScreenCapture, CursorIsDrawnAtThePointer) {
    XServer server(XServer::Kind::xvfb, 320, 240);
    Painter painter(server.display());
    RandRDisplayProvider provider(server.display());
    painter.window(0, 0, 320, 240, 0x000000, /*whiteCursor=*/true);
    painter.pointerTo(50, 60);

    auto source = std::make_shared<ScreenCaptureSource>(ScreenCaptureSource::Options{server.display()});
    FrameInbox inbox(*source);
    source->start(displayNamed(provider, 0), 320, 240, 60);
    auto cursorAt = [](int x, int y) {
        return [x, y](const PixelBuffer& b) {
            return rgbAt(b, x, y) == 0xFFFFFF && rgbAt(b, x + 3, y + 3) == 0xFFFFFF &&
                   rgbAt(b, x + 4, y + 4) == 0x000000 && rgbAt(b, x - 1, y) == 0x000000;
        };
    };
    auto first = inbox.waitFor(cursorAt(50, 60));
    ASSERT_TRUE(first);
    // Everything but the 4x4 cursor is the window's black.
    int white = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) white += rgbAt(*first->pixelBuffer, x, y) != 0x000000;
    EXPECT_EQ(white, 16);

    // Moving the pointer alone makes a new frame with the cursor at its new place.
    painter.pointerTo(200, 100);
    ASSERT_TRUE(inbox.waitFor(cursorAt(200, 100)));
    source->stop();
}

// Frames are the capture's shared-memory images themselves, or at a smaller size buffers of the
// capture's scaler: a frame a slow consumer keeps must not be written over by later captures,
// which take other buffers and reuse those let go of, and it stays readable after the capture
// that made it is gone.
TEST(ScreenCapture, HeldFrameIsNeverWrittenOver) {
    XServer server(XServer::Kind::xvfb, 320, 240);
    Painter painter(server.display());
    RandRDisplayProvider provider(server.display());
    Window win = painter.window(0, 0, 320, 240, 0x204060);

    for (auto [width, height] : {std::pair{320, 240}, std::pair{160, 120}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        painter.fill(win, 0, 0, 320, 240, 0x204060);
        std::mutex lock;
        std::condition_variable arrived;
        std::optional<CapturedFrame> held, latest;
        std::set<const uint8_t*> images;
        auto source = std::make_shared<ScreenCaptureSource>(ScreenCaptureSource::Options{server.display()});
        source->setOnFrame([&](const CapturedFrame& frame) {
            std::lock_guard guard(lock);
            if (!held) held = frame;
            latest = frame;  // every other frame is let go of as the next one comes
            images.insert(frame.pixelBuffer->data());
            arrived.notify_all();
        });
        auto latestShows = [&](uint32_t rgb) {
            std::unique_lock guard(lock);
            return arrived.wait_for(guard, std::chrono::seconds(10),
                                    [&] { return latest && allPixels(*latest->pixelBuffer, rgb); });
        };
        source->start(displayNamed(provider, 0), width, height, 60);
        ASSERT_TRUE(latestShows(0x204060));
        ASSERT_EQ(held->pixelBuffer->width(), width);

        const uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x102030, 0x808080, 0x00FFFF, 0xFF00FF};
        for (uint32_t rgb : colours) {
            painter.fill(win, 0, 0, 320, 240, rgb);
            ASSERT_TRUE(latestShows(rgb)) << std::hex << rgb;
            std::lock_guard guard(lock);
            EXPECT_NE(latest->pixelBuffer->data(), held->pixelBuffer->data());
            EXPECT_TRUE(allPixels(*held->pixelBuffer, 0x204060)) << "overwritten by " << std::hex << rgb;
        }
        {
            // Buffers let go of came back: at most the held frame's, the latest one's and the one
            // the next capture was written into were ever in use.
            std::lock_guard guard(lock);
            EXPECT_LE(images.size(), 3u);
        }
        source->stop();
        source.reset();
        EXPECT_TRUE(allPixels(*held->pixelBuffer, 0x204060));
    }
}

// A window registered under "approval" never reaches a frame: its rectangle is one flat fill. The
// glow group stays visible, and ids that are gone or unmapped are passed over.
TEST(ScreenCapture, ApprovalWindowsArePaintedOver) {
    XServer server(XServer::Kind::xvfb, 320, 240);
    Painter painter(server.display());
    RandRDisplayProvider provider(server.display());
    painter.window(0, 0, 320, 240, 0x204060);
    Window panel = painter.window(250, 20, 100, 60, 0xFF0000);  // runs past the right edge
    Window glow = painter.window(10, 150, 40, 40, 0x00FF00);
    Window hidden = painter.window(100, 100, 20, 20, 0x0000FF);
    XUnmapWindow(painter.display(), hidden);
    XSync(painter.display(), False);

    auto source = std::make_shared<ScreenCaptureSource>(ScreenCaptureSource::Options{server.display()});
    FrameInbox inbox(*source);
    source->start(displayNamed(provider, 0), 320, 240, 60);
    ASSERT_TRUE(inbox.waitFor([](const PixelBuffer& b) { return rgbAt(b, 260, 30) == 0xFF0000u; }));

    auto& exclusions = CaptureExclusions::shared();
    exclusions.set({uint32_t(panel), uint32_t(hidden), 0x3FFFFFu}, "approval");
    exclusions.set({uint32_t(glow)}, "glow");
    // Nothing on screen changed: the new registration alone brings a fresh frame.
    source->updateExclusions();
    auto masked = inbox.waitFor([](const PixelBuffer& b) { return rgbAt(b, 260, 30) != 0xFF0000u; });
    ASSERT_TRUE(masked);
    const PixelBuffer& m = *masked->pixelBuffer;
    uint32_t fill = rgbAt(m, 250, 20);
    int red = 0, filled = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            red += rgbAt(m, x, y) == 0xFF0000u;
            filled += rgbAt(m, x, y) == fill;
        }
    EXPECT_EQ(red, 0);
    EXPECT_EQ(filled, 70 * 60);
    EXPECT_NE(fill, 0x204060u);
    EXPECT_EQ(rgbAt(m, 249, 20), 0x204060u);
    EXPECT_EQ(rgbAt(m, 250, 80), 0x204060u);
    EXPECT_EQ(rgbAt(m, 20, 160), 0x00FF00u);     // the glow stays in the stream
    EXPECT_EQ(rgbAt(m, 110, 110), 0x204060u);  // an unmapped window covers nothing

    // Moving the panel moves the fill with it.
    XMoveWindow(painter.display(), panel, 20, 20);
    XSync(painter.display(), False);
    auto moved = inbox.waitFor([&](const PixelBuffer& b) { return rgbAt(b, 20, 20) == fill; });
    ASSERT_TRUE(moved);
    EXPECT_EQ(rgbAt(*moved->pixelBuffer, 260, 30), 0x204060u);
    EXPECT_EQ(rgbAt(*moved->pixelBuffer, 119, 79), fill);

    exclusions.set({}, "approval");
    exclusions.set({}, "glow");
    source->updateExclusions();
    ASSERT_TRUE(inbox.waitFor([](const PixelBuffer& b) { return rgbAt(b, 20, 20) == 0xFF0000u; }));
    source->stop();
}

TEST(ScreenCapture, EachDisplayOfSeveral) {
    XServer server(XServer::Kind::xorgDummy);
    ASSERT_EQ(server.run({"xrandr", "--newmode", "1280x800_60", "83.50", "1280", "1352", "1480", "1680", "800", "803",
                          "809", "831", "-hsync", "+vsync"}),
              0);
    ASSERT_EQ(server.run({"xrandr", "--addmode", "DUMMY1", "1280x800_60"}), 0);

    // A capture started for DUMMY1 before it is turned on finds it on a later look.
    Painter painter(server.display());
    RandRDisplayProvider provider(server.display());
    DisplayDescriptor pending;
    pending.id = uint32_t(XInternAtom(painter.display(), "DUMMY1", False));
    auto late = std::make_shared<ScreenCaptureSource>(ScreenCaptureSource::Options{server.display()});
    FrameInbox lateInbox(*late);
    late->start(pending, 640, 400, 30);
    ASSERT_EQ(server.run({"xrandr", "--output", "DUMMY1", "--mode", "1280x800_60", "--right-of", "DUMMY0"}), 0);

    auto list = provider.query();
    ASSERT_EQ(list.size(), 2u);
    ASSERT_EQ(list[1].id, pending.id);
    painter.window(0, 0, 1920, 1080, 0x112233);
    Window second = painter.window(1920, 0, 1280, 800, 0x445566);
    painter.fill(second, 0, 0, 640, 400, 0xFFFFFF);  // top-left quarter of the second display

    auto main = std::make_shared<ScreenCaptureSource>(ScreenCaptureSource::Options{server.display()});
    FrameInbox mainInbox(*main);
    main->start(list[0], 1920, 1080, 30);
    auto mainFrame = mainInbox.waitFor([](const PixelBuffer&) { return true; });
    ASSERT_TRUE(mainFrame);
    EXPECT_TRUE(allPixels(*mainFrame->pixelBuffer, 0x112233));

    auto other = std::make_shared<ScreenCaptureSource>(ScreenCaptureSource::Options{server.display()});
    FrameInbox otherInbox(*other);
    other->start(list[1], 1280, 800, 30);
    auto full = otherInbox.waitFor([](const PixelBuffer&) { return true; });
    ASSERT_TRUE(full);
    const PixelBuffer& f = *full->pixelBuffer;
    ASSERT_EQ(f.width(), 1280);
    EXPECT_EQ(rgbAt(f, 0, 0), 0xFFFFFFu);
    EXPECT_EQ(rgbAt(f, 639, 399), 0xFFFFFFu);
    EXPECT_EQ(rgbAt(f, 640, 399), 0x445566u);
    EXPECT_EQ(rgbAt(f, 1279, 799), 0x445566u);

    // A frame may be read while the two halves are still being painted: wait for one that shows both.
    auto scaled = lateInbox.waitFor([](const PixelBuffer& b) {
        return near(b.pixel(600, 380), 0x445566) && near(b.pixel(100, 100), 0xFFFFFF);
    });
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->pixelBuffer->width(), 640);
    late->stop();
    main->stop();
    other->stop();
}

TEST(ScreenCapture, UnknownDisplayGivesUpAfterItsLookups) {
    XServer server(XServer::Kind::xvfb, 320, 240);
    std::mutex lock;
    std::condition_variable logged;
    std::vector<std::string> lines;
    setLogSink([&](LogLevel, std::string_view category, std::string_view message) {
        if (category != "capture") return;
        std::lock_guard guard(lock);
        lines.emplace_back(message);
        logged.notify_all();
    });
    auto source = std::make_shared<ScreenCaptureSource>(ScreenCaptureSource::Options{server.display()});
    FrameInbox inbox(*source);
    DisplayDescriptor ghost;
    ghost.id = 0x7777;
    auto started = std::chrono::steady_clock::now();
    source->start(ghost, 320, 240, 30);
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(logged.wait_for(guard, std::chrono::seconds(10), [&] { return !lines.empty(); }));
        EXPECT_EQ(lines, std::vector<std::string>{"display 30583 not available to X11 capture"});
    }
    // 15 looks 200 ms apart: at least 14 waits went by.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(14 * 200));
    EXPECT_EQ(inbox.count(), 0u);
    source->stop();
    setLogSink(nullptr);
}

}  // namespace
}  // namespace norvale
