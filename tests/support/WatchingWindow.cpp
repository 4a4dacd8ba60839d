// gtest before Xlib, which defines None as a macro.
#include <gtest/gtest.h>

#include "support/WatchingWindow.hpp"

#include <X11/Xutil.h>
#include <chrono>
#include <poll.h>
#include <stdexcept>
#include <xkbcommon/xkbcommon.h>

namespace norvale::test {

WatchingWindow::WatchingWindow(const std::string& name, int width, int height, unsigned long background) {
    display_ = XOpenDisplay(name.c_str());
    if (!display_) throw std::runtime_error("the watching client cannot open " + name);
    XSetWindowAttributes attributes{};
    // Keeps a window manager from placing, resizing or delaying the window, so it maps at 0,0 with
    // exactly the given size.
    attributes.override_redirect = True;
    attributes.background_pixel = background;
    attributes.event_mask = PointerMotionMask | ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask |
                            StructureNotifyMask;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, unsigned(width), unsigned(height), 0,
                            CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask,
                            &attributes);
    XMapRaised(display_, window_);
    // StructureNotifyMask brings this event. Focusing a window that is not yet viewable is a
    // BadMatch error, which Xlib's default handler answers by ending the program.
    next([](const XEvent& e) { return e.type == MapNotify; });
    XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
    // A round trip, so the server has handled the focus request before another client posts a key.
    XSync(display_, False);
}

WatchingWindow::~WatchingWindow() { XCloseDisplay(display_); }

// Events that do not match are taken off the queue and lost, so calls must follow the order of
// arrival: release() called first would swallow the press before it.
XEvent WatchingWindow::next(const std::function<bool(const XEvent&)>& match) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        // Xlib may already hold events it has read from the socket, and poll() would not wake for
        // those, so the queue is emptied first.
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            // Without this, text() would go on translating keycodes by the layout in force before
            // the change.
            if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
            if (match(event)) return event;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ADD_FAILURE() << "the watching client saw no such event";
            // The failure does not stop the test; the caller gets an event of type 0, which no
            // real event has.
            return XEvent{};
        }
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        ::poll(&fd, 1, int(left.count()));
    }
}

XEvent WatchingWindow::press(unsigned button) {
    return next([button](const XEvent& e) { return e.type == ButtonPress && e.xbutton.button == button; });
}

XEvent WatchingWindow::release(unsigned button) {
    return next([button](const XEvent& e) { return e.type == ButtonRelease && e.xbutton.button == button; });
}

std::string WatchingWindow::typed() {
    XEvent e = next([](const XEvent& ev) { return ev.type == KeyPress && !isModifier(ev); });
    return text(e);
}

// Uses only the keysym, because the buffer holds Latin-1. The keysym of é, 0xe9, becomes the two
// bytes c3 a9; a keysym with no character gives an empty string.
std::string WatchingWindow::text(XEvent& e) {
    char buffer[32];
    KeySym keysym = NoSymbol;
    XLookupString(&e.xkey, buffer, sizeof buffer, &keysym, nullptr);
    char utf8[16] = {};
    xkb_keysym_to_utf8(uint32_t(keysym), utf8, sizeof utf8);
    return utf8;
}

bool WatchingWindow::isModifier(const XEvent& e) {
    XKeyEvent copy = e.xkey;
    KeySym keysym = XLookupKeysym(&copy, 0);
    return IsModifierKey(keysym) || keysym == XK_ISO_Level3_Shift;
}

void WatchingWindow::drain() {
    // The round trip brings in what the server has already sent; False keeps those events queued
    // for the loop below.
    XSync(display_, False);
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
    }
}

std::pair<int, int> WatchingWindow::pointer() {
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned mask = 0;
    XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rootX, &rootY, &x, &y, &mask);
    return {rootX, rootY};
}

}  // namespace norvale::test
