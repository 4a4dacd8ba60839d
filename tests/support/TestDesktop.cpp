/*
 * Builds a desktop on a private X server by starting its programs one after another and polling
 * until each owns its X selection. Ownership, unlike a running process, shows that a program has
 * taken up its role on the display.
 */
#include "support/TestDesktop.hpp"

#include <X11/Xlib.h>

#include <stdexcept>

namespace norvale::test {

TestDesktop::TestDesktop(int width, int height, bool compositor) : server_(XServer::Kind::xvfb, width, height) {
    windowManager_ = ChildProcess({"openbox"}, {{"DISPLAY", display()}});
    waitForOwner("WM_S0", "openbox");
    if (compositor) {
        // No configuration file: no shadows and no fades of its own, so a test sees what windows draw.
        compositor_ = ChildProcess({"picom", "--backend", "xrender", "--config", "/dev/null"}, {{"DISPLAY", display()}});
        waitForOwner("_NET_WM_CM_S0", "picom");
    }
}

// Members go in reverse order of declaration, so tray, compositor and window manager end before
// the server they draw on.
TestDesktop::~TestDesktop() = default;

void TestDesktop::startTray() {
    tray_ = ChildProcess({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                          "--transparent", "false"},
                         {{"DISPLAY", display()}});
    waitForOwner("_NET_SYSTEM_TRAY_S0", "trayer");
}

void TestDesktop::stopCompositor() {
    compositor_.kill();
    if (!waitUntil([&] { return !owned("_NET_WM_CM_S0"); }, std::chrono::seconds(10)))
        throw std::runtime_error("the compositing manager did not let go of _NET_WM_CM_S0");
}

bool TestDesktop::owned(const std::string& selection) const {
    Display* d = XOpenDisplay(display().c_str());
    if (!d) return false;
    // With False, XInternAtom creates a missing atom, so asking before the program has started
    // works and simply finds no owner.
    bool owned = XGetSelectionOwner(d, XInternAtom(d, selection.c_str(), False)) != 0;
    XCloseDisplay(d);
    return owned;
}

void TestDesktop::waitForOwner(const std::string& selection, const char* what) {
    if (!waitUntil([&] { return owned(selection); }, std::chrono::seconds(20)))
        throw std::runtime_error(std::string(what) + " did not start on " + display());
}

}  // namespace norvale::test
