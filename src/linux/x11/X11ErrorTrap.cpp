/*
 * Routes Xlib's error callback to the traps active on the calling thread. Traps form a stack
 * linked through previous_, so they must be destroyed in reverse order of construction, on the
 * thread that made them.
 */
#include "linux/x11/X11ErrorTrap.hpp"

#include <mutex>

#include "kit/Log.hpp"

namespace norvale {

namespace {
thread_local X11ErrorTrap* activeTrap = nullptr;
}

int handleX11Error(Display* display, XErrorEvent* event) {
    for (X11ErrorTrap* trap = activeTrap; trap; trap = trap->previous_) {
        if (trap->display_ == display) {
            // Keeps the first error; later ones are often only its consequences.
            if (trap->errorCode_ == 0) trap->errorCode_ = event->error_code;
            return 0;
        }
    }
    char text[128] = {};
    XGetErrorText(display, event->error_code, text, sizeof text);
    Logger("x11").warning("X error ", text, " (request ", int(event->request_code), ".", int(event->minor_code), ")");
    return 0;
}

void installX11ErrorHandler() {
    static std::once_flag once;
    std::call_once(once, [] { XSetErrorHandler(handleX11Error); });
}

X11ErrorTrap::X11ErrorTrap(Display* display) : display_(display), previous_(activeTrap) {
    installX11ErrorHandler();
    activeTrap = this;
}

X11ErrorTrap::~X11ErrorTrap() {
    // Errors arrive asynchronously, so pending ones are collected while this trap is still on the
    // stack.
    XSync(display_, False);
    activeTrap = previous_;
}

bool X11ErrorTrap::sync() {
    XSync(display_, False);
    return errorCode_ == 0;
}

}  // namespace norvale
