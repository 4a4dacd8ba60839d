/*
 * Tests screen access by actually fetching one root-window pixel, over a connection opened and
 * closed within the call.
 */
#include "linux/x11/ScreenCapturePreflight.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "linux/x11/X11ErrorTrap.hpp"

namespace norvale {

bool ScreenCapturePreflight::check(const std::string& display) {
    Display* dpy = XOpenDisplay(display.empty() ? nullptr : display.c_str());
    if (dpy == nullptr) return false;
    bool readable = false;
    {
        // An untrapped XGetImage error would reach Xlib's default handler, which ends the process.
        X11ErrorTrap trap(dpy);
        XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, AllPlanes, ZPixmap);
        if (image != nullptr) {
            readable = true;
            XDestroyImage(image);
        }
    }
    XCloseDisplay(dpy);
    return readable;
}

}  // namespace norvale
