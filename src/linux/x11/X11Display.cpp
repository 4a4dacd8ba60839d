/*
 * Probes a display by opening a throwaway Xlib connection; with no name to try it answers false
 * without calling Xlib.
 */
#include "linux/x11/X11Display.hpp"

#include <X11/Xlib.h>

#include <cstdlib>

namespace norvale {

bool x11DisplayOpens(const std::string& display) {
    const char* name = display.empty() ? std::getenv("DISPLAY") : display.c_str();
    if (!name || !*name) return false;
    Display* d = XOpenDisplay(name);
    if (!d) return false;
    XCloseDisplay(d);
    return true;
}

}  // namespace norvale
