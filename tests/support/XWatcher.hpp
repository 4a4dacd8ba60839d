#pragma once
// A second X client for tests that post input into an X server: one override-redirect window over
// the whole screen that holds the keyboard focus and reports what arrives.
#include <X11/Xlib.h>

#include <functional>
#include <string>
#include <utility>

namespace norvale::test {

class XWatcher {
public:
    // Fails (throws) when the display cannot be opened. `background` is the window's colour as
    // 0xRRGGBB on a TrueColor screen, so that a capture of the screen shows it.
    XWatcher(const std::string& display, int width, int height, unsigned long background = 0);
    ~XWatcher();
    XWatcher(const XWatcher&) = delete;
    XWatcher& operator=(const XWatcher&) = delete;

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
    // Where the pointer is on the root window.
    std::pair<int, int> pointer();

private:
    Display* display_ = nullptr;
    Window window_ = 0;
};

}  // namespace norvale::test
