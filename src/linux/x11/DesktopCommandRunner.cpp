/*
 * Carries out desktop commands on X11 and through logind, and leaves other kinds to
 * ProcessCommandRunner. The run method picks a kind and its action, counts the command under a
 * lock and posts a job only if none of that kind is waiting. The job takes the whole count and
 * acts on it once. Each X action opens its own connection and closes it on return.
 */
#include "linux/x11/DesktopCommandRunner.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <functional>
#include <memory>
#include <utility>

#include "kit/Log.hpp"
#include "linux/dbus/LogindActions.hpp"
#include "linux/x11/X11ErrorTrap.hpp"

namespace norvale {
namespace {

const Logger logger("input");

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

// The error handler goes in before connecting, because Xlib's default one ends the process on a
// protocol error. An empty name becomes null, which makes Xlib read $DISPLAY.
DisplayHandle open(const std::string& name) {
    installX11ErrorHandler();
    return DisplayHandle(XOpenDisplay(name.empty() ? nullptr : name.c_str()));
}

}  // namespace

DesktopCommandRunner::DesktopCommandRunner(std::string display, std::shared_ptr<MainQueue> main)
    : display_(std::move(display)), main_(std::move(main)) {}

// True means the request was sent, not that the window manager followed it.
bool DesktopCommandRunner::toggleShowingDesktop(const std::string& name) {
    DisplayHandle display = open(name);
    if (!display) {
        logger.error("show desktop: the X display cannot be opened");
        return false;
    }
    Display* d = display.get();
    Window root = DefaultRootWindow(d);
    Atom showing = XInternAtom(d, "_NET_SHOWING_DESKTOP", False);
    // Stays 0 when the property is missing, so the toggle then asks to show the desktop.
    long current = 0;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, root, showing, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        // Xlib hands out 32-bit items as longs, which take 8 bytes each on 64-bit Linux, hence the
        // cast.
        if (format == 32 && count == 1) current = *reinterpret_cast<long*>(data);
        XFree(data);
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = root;
    event.xclient.message_type = showing;
    event.xclient.format = 32;
    event.xclient.data.l[0] = current ? 0 : 1;
    XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(d, False);
    return true;
}

bool DesktopCommandRunner::turnDisplayOff(const std::string& name) {
    DisplayHandle display = open(name);
    if (!display) {
        logger.error("display sleep: the X display cannot be opened");
        return false;
    }
    int event = 0, error = 0;
    if (!DPMSQueryExtension(display.get(), &event, &error) || !DPMSCapable(display.get())) {
        logger.error("display sleep: the X server cannot switch the display off (no DPMS)");
        return false;
    }
    // The server rejects a forced level while DPMS is disabled, so it is enabled first.
    DPMSEnable(display.get());
    DPMSForceLevel(display.get(), DPMSModeOff);
    XSync(display.get(), False);
    return true;
}

void DesktopCommandRunner::run(const SynthEvent::SystemCommand& command) {
    // The actions capture this copy rather than the runner, so a queued job does not depend on the
    // runner's lifetime.
    const std::string display = display_;
    // The kinds done on the main queue, by their index in `Waiting::counts`, and what one job does
    // for `count` commands of its kind.
    int kind = 0;
    std::function<void(int count)> carryOut;
    if (std::holds_alternative<SynthEvent::ShowDesktop>(command)) {
        carryOut = [display](int count) {
            // Pairs of toggles cancel out: three waiting commands toggle once, two do nothing.
            if (count % 2 == 1) toggleShowingDesktop(display);
        };
    } else if (std::holds_alternative<SynthEvent::SleepDisplay>(command)) {
        kind = 1;
        carryOut = [display](int) { turnDisplayOff(display); };
    } else if (std::holds_alternative<SynthEvent::LockScreen>(command)) {
        kind = 2;
        carryOut = [](int) {
            if (auto error = LogindActions::lockSession()) logger.error("lock screen failed: ", *error);
        };
    } else if (std::holds_alternative<SynthEvent::Sleep>(command)) {
        kind = 3;
        carryOut = [](int) {
            if (auto error = LogindActions::suspend()) logger.error("sleep failed: ", *error);
        };
    } else {
        ProcessCommandRunner::run(command);
        return;
    }
    {
        std::lock_guard guard(waiting_->lock);
        // The first command sees 0 and posts the job; later ones only raise the count for it.
        if (waiting_->counts[size_t(kind)]++ > 0) return;
    }
    main_->post([waiting = waiting_, kind, carryOut = std::move(carryOut)] {
        int count = 0;
        {
            std::lock_guard guard(waiting->lock);
            // The count is reset before the action runs and the lock is released, so a command
            // arriving meanwhile posts a new job and is not lost, and its sender does not wait for
            // the action.
            count = std::exchange(waiting->counts[size_t(kind)], 0);
        }
        carryOut(count);
    });
}

}  // namespace norvale
