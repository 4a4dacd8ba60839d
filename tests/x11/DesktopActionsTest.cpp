#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <poll.h>

#include "linux/x11/DesktopCommandRunner.hpp"
#include "support/TestServers.hpp"

using namespace norvale;

TEST(DesktopActions, ShowDesktopAsksTheWindowManager) {
    test::XServer server;
    Display* wm = XOpenDisplay(server.display().c_str());
    ASSERT_NE(wm, nullptr);
    // This client stands in for the window manager, which is who receives the request.
    XSelectInput(wm, DefaultRootWindow(wm), SubstructureRedirectMask);
    XSync(wm, False);

    ASSERT_TRUE(DesktopCommandRunner::toggleShowingDesktop(server.display()));
    const Atom showing = XInternAtom(wm, "_NET_SHOWING_DESKTOP", False);
    bool seen = false;
    ASSERT_TRUE(test::waitUntil([&] {
        while (XPending(wm) > 0) {
            XEvent e;
            XNextEvent(wm, &e);
            if (e.type == ClientMessage && e.xclient.message_type == showing) {
                EXPECT_EQ(e.xclient.data.l[0], 1);
                seen = true;
            }
        }
        return seen;
    }));

    XCloseDisplay(wm);
    // Xvfb has no power levels to set: the display sleep says so rather than pretending.
    EXPECT_FALSE(DesktopCommandRunner::turnDisplayOff(server.display()));
}

