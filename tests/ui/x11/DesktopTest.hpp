#pragma once
// What the view tests on a real X desktop share: one desktop (Xvfb, openbox, picom) for the whole
// test program, the Qt application on it (xcb, not off screen), and a second X client that looks
// at the screen and drives the pointer through XTest the way a person would. Header-only: each
// test program includes it once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/TestDesktop.hpp"
#include "ui/snapshots/RenderHarness.hpp"

// After Qt: Xlib's macros clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace norvale::test {

inline constexpr int desktopWidth = 1280;
inline constexpr int desktopHeight = 800;

// The desktop and the application on it, made before the first test and kept to the end.
class DesktopEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        desktop_ = std::make_unique<TestDesktop>(desktopWidth, desktopHeight, true);
        setenv("DISPLAY", desktop_->display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        RenderHarness::application();
    }
    static TestDesktop& desktop() { return *desktop_; }

private:
    static inline std::unique_ptr<TestDesktop> desktop_;
};

inline const auto* desktopEnvironment = ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

inline TestDesktop& desktop() { return DesktopEnvironment::desktop(); }

inline bool pumpUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeout.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

inline void pump(std::chrono::milliseconds duration) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < duration.count()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A second client of the desktop's X server.
class Onlooker {
public:
    Onlooker() : display_(XOpenDisplay(desktop().display().c_str())) {
        if (!display_) throw std::runtime_error("the onlooker cannot open " + desktop().display());
    }
    ~Onlooker() { XCloseDisplay(display_); }
    Onlooker(const Onlooker&) = delete;
    Onlooker& operator=(const Onlooker&) = delete;

    Display* display() const { return display_; }

    // The screen as a person sees it: the compositor's output.
    QImage screen() {
        Window root = DefaultRootWindow(display_);
        XWindowAttributes a{};
        XGetWindowAttributes(display_, root, &a);
        XImage* x = XGetImage(display_, root, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
        QImage image(a.width, a.height, QImage::Format_RGB32);
        for (int y = 0; y < a.height; ++y)
            for (int col = 0; col < a.width; ++col)
                image.setPixel(col, y, QRgb(XGetPixel(x, col, y)) | 0xFF000000u);
        XDestroyImage(x);
        return image;
    }

    // One pixel of the screen as a person sees it.
    QRgb pixel(int x, int y) {
        XImage* x11 = XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
        const QRgb rgb = QRgb(XGetPixel(x11, 0, 0)) | 0xFF000000u;
        XDestroyImage(x11);
        return rgb;
    }

    void click(int x, int y) {
        XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XSync(display_, False);
    }

    // Presses the first button at `from`, moves to `to` in a few steps and lets go there.
    void drag(QPoint from, QPoint to) {
        XTestFakeMotionEvent(display_, -1, from.x(), from.y(), CurrentTime);
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XSync(display_, False);
        for (int step = 1; step <= 4; ++step) {
            const QPoint at = from + (to - from) * step / 4;
            XTestFakeMotionEvent(display_, -1, at.x(), at.y(), 20);
        }
        XTestFakeButtonEvent(display_, 1, False, 20);
        XSync(display_, False);
    }

    Window focus() {
        Window window = 0;
        int revert = 0;
        XGetInputFocus(display_, &window, &revert);
        return window;
    }

    bool viewable(Window window) {
        XWindowAttributes a{};
        return XGetWindowAttributes(display_, window, &a) && a.map_state == IsViewable;
    }

    // The stacking index among the root's children (bottom 0) of the top-level holding `window`.
    int stackingIndex(Window window) {
        Window top = topLevel(window);
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        int index = -1;
        XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count);
        for (unsigned i = 0; i < count; ++i)
            if (children[i] == top) index = int(i);
        if (children) XFree(children);
        return index;
    }

    // How many viewable windows anywhere on the screen carry the WM_NAME `name`.
    int viewableNamed(const std::string& name) { return countNamed(DefaultRootWindow(display_), name); }

    // What the window manager says of its client windows: the active one (_NET_ACTIVE_WINDOW), the
    // one in front of the others (last in _NET_CLIENT_LIST_STACKING), and whether a window is
    // minimized (WM_STATE IconicState, or _NET_WM_STATE_HIDDEN).
    Window activeWindow() {
        auto values = rootWindows("_NET_ACTIVE_WINDOW");
        return values.empty() ? 0 : values.front();
    }
    Window frontWindow() {
        auto values = rootWindows("_NET_CLIENT_LIST_STACKING");
        return values.empty() ? 0 : values.back();
    }
    bool minimized(Window window) {
        constexpr long iconicState = 3;
        auto state = longs(window, XInternAtom(display_, "WM_STATE", False), AnyPropertyType);
        const Atom hidden = XInternAtom(display_, "_NET_WM_STATE_HIDDEN", False);
        auto netState = longs(window, XInternAtom(display_, "_NET_WM_STATE", False), XA_ATOM);
        return (!state.empty() && state.front() == iconicState) ||
               std::find(netState.begin(), netState.end(), long(hidden)) != netState.end();
    }

private:
    std::vector<long> longs(Window window, Atom property, Atom type) {
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<long> values;
        if (XGetWindowProperty(display_, window, property, 0, 1024, False, type, &actual, &format, &count, &after,
                               &data) == Success &&
            data && format == 32)
            values.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
        if (data) XFree(data);
        return values;
    }
    std::vector<Window> rootWindows(const char* property) {
        std::vector<Window> windows;
        for (long value : longs(DefaultRootWindow(display_), XInternAtom(display_, property, False), XA_WINDOW))
            windows.push_back(Window(value));
        return windows;
    }

    Window topLevel(Window window) {
        Window root = DefaultRootWindow(display_);
        for (;;) {
            Window r = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(display_, window, &r, &parent, &children, &count)) return 0;
            if (children) XFree(children);
            if (parent == root || parent == 0) return window;
            window = parent;
        }
    }

    int countNamed(Window window, const std::string& name) {
        int found = 0;
        char* title = nullptr;
        if (XFetchName(display_, window, &title) && title) {
            if (name == title && viewable(window)) ++found;
            XFree(title);
        }
        Window r = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display_, window, &r, &parent, &children, &count)) {
            for (unsigned i = 0; i < count; ++i) found += countNamed(children[i], name);
            if (children) XFree(children);
        }
        return found;
    }

    Display* display_;
};

}  // namespace norvale::test
