#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <poll.h>

#include <vector>

#include "linux/x11/DesktopCommandRunner.hpp"
#include "support/ManualMainQueue.hpp"
#include "support/TestServers.hpp"

using namespace norvale;

// Showing the desktop is a request to the window manager. Toggles sent faster than the main queue
// carries them out wait there as one job, which toggles once for an odd count of them and not at all
// for an even one.
TEST(DesktopActions, ShowDesktopAsksTheWindowManagerOnceForTogglesThatWaitedTogether) {
    test::XServer server;
    Display* wm = XOpenDisplay(server.display().c_str());
    ASSERT_NE(wm, nullptr);
    // This client stands in for the window manager, which is who receives the request.
    XSelectInput(wm, DefaultRootWindow(wm), SubstructureRedirectMask);
    XSync(wm, False);
    const Atom showing = XInternAtom(wm, "_NET_SHOWING_DESKTOP", False);
    // The toggles' requests that have reached the window manager, with the state each asks for.
    auto requests = [&] {
        // A toggle syncs its own connection: one round trip here sees what it sent.
        XSync(wm, False);
        std::vector<long> asked;
        while (XPending(wm) > 0) {
            XEvent e;
            XNextEvent(wm, &e);
            if (e.type == ClientMessage && e.xclient.message_type == showing) asked.push_back(e.xclient.data.l[0]);
        }
        return asked;
    };

    ASSERT_TRUE(DesktopCommandRunner::toggleShowingDesktop(server.display()));
    EXPECT_EQ(requests(), std::vector<long>{1});

    auto main = std::make_shared<test::ManualMainQueue>();
    DesktopCommandRunner runner(server.display(), main);
    for (int toggles : {1000, 1001}) {
        SCOPED_TRACE(toggles);
        for (int i = 0; i < toggles; ++i) runner.run(SynthEvent::ShowDesktop{});
        EXPECT_EQ(main->pendingWork(), 1u);
        main->runReady();
        EXPECT_EQ(requests().size(), size_t(toggles % 2));
    }
    XCloseDisplay(wm);

    // Xvfb has no power levels to set: the display sleep says so rather than pretending.
    EXPECT_FALSE(DesktopCommandRunner::turnDisplayOff(server.display()));
}
