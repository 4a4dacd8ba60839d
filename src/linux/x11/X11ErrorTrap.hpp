#pragma once
// Xlib reports protocol errors through one process-wide handler whose default exits the process.
// installX11ErrorHandler() replaces it once with one that never exits: an error raised while an
// X11ErrorTrap is active on the same thread and display is recorded in that trap, any other is
// logged.
#include <X11/Xlib.h>

namespace norvale {

void installX11ErrorHandler();

class X11ErrorTrap {
public:
    explicit X11ErrorTrap(Display* display);
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    // Waits for the server to process everything sent so far; true when no error was raised.
    bool sync();
    bool failed() const { return errorCode_ != 0; }
    int errorCode() const { return errorCode_; }

private:
    friend int handleX11Error(Display*, XErrorEvent*);
    Display* display_;
    int errorCode_ = 0;
    X11ErrorTrap* previous_;
};

}  // namespace norvale
