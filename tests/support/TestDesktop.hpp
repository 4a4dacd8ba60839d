#pragma once
// A small desktop for tests of floating windows: Xvfb with openbox as the window manager (EWMH,
// focus, work area) and, when asked, picom as the compositing manager and trayer as an XEmbed tray
// along the top edge. Each start returns once its selection (WM_S0, _NET_WM_CM_S0,
// _NET_SYSTEM_TRAY_S0) is owned; it throws when one does not start.
#include <string>

#include "support/TestServers.hpp"

namespace norvale::test {

class TestDesktop {
public:
    TestDesktop(int width, int height, bool compositor);
    ~TestDesktop();
    TestDesktop(const TestDesktop&) = delete;
    TestDesktop& operator=(const TestDesktop&) = delete;

    const std::string& display() const { return server_.display(); }
    XServer& server() { return server_; }
    // Starts the tray at the top right of the screen, 24 pixels high.
    void startTray();
    // Ends the compositing manager and waits until its selection is free.
    void stopCompositor();
    // Whether `selection` has an owner now.
    bool owned(const std::string& selection) const;

private:
    void waitForOwner(const std::string& selection, const char* what);

    XServer server_;
    ChildProcess windowManager_;
    ChildProcess compositor_;
    ChildProcess tray_;
};

}  // namespace norvale::test
