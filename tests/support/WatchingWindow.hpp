#pragma once
// A second X client that sees what synthetic input does: one override-redirect window over the
// given area, raised, with the keyboard focus, filled with one colour so that a capture of the
// screen shows it.
#include <X11/Xlib.h>

#include <functional>
#include <string>

namespace norvale::test {

class WatchingWindow {
public:
    WatchingWindow(const std::string& display, int width, int height, unsigned long background = 0);
    ~WatchingWindow();
    WatchingWindow(const WatchingWindow&) = delete;
    WatchingWindow& operator=(const WatchingWindow&) = delete;

    // The next event that matches; fails the test when none comes within five seconds.
    XEvent next(const std::function<bool(const XEvent&)>& match);
    XEvent press(unsigned button);
    XEvent release(unsigned button);
    // The text of the next key press other than a modifier, as the layout in force types it.
    std::string typed();
    static std::string text(XEvent& e);
    static bool isModifier(const XEvent& e);
    // Drops what has arrived so far.
    void drain();
    // Where this client sees the pointer on the root window.
    std::pair<int, int> pointer();
    Window window() const { return window_; }

private:
    Display* display_ = nullptr;
    Window window_ = 0;
};

}  // namespace norvale::test
