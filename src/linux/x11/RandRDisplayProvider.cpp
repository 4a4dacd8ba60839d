/*
 * Reads the X display's monitors on request and reports when their layout may have changed.
 * query() keeps one connection under a mutex and passes each fresh reading through
 * DisplayQuery::describe. The watcher's start() subscribes on a second connection and launches a
 * thread that sleeps in poll() on the X socket and an eventfd. onChange runs on that thread, so it
 * must not assume the thread that called start().
 */
#include "linux/x11/RandRDisplayProvider.hpp"

#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <thread>

#include "kit/Log.hpp"
#include "linux/x11/RandRMonitors.hpp"
#include "linux/x11/X11ErrorTrap.hpp"

namespace norvale {

namespace {
const Logger log("capture");

Display* openDisplay(const std::string& name) {
    installX11ErrorHandler();
    return XOpenDisplay(name.empty() ? nullptr : name.c_str());
}
}  // namespace

RandRDisplayProvider::RandRDisplayProvider(std::string displayName) : displayName_(std::move(displayName)) {}

RandRDisplayProvider::~RandRDisplayProvider() {
    if (display_) XCloseDisplay(display_);
}

std::vector<DisplayDescriptor> RandRDisplayProvider::query() {
    std::lock_guard guard(lock_);
    if (!display_) display_ = openDisplay(displayName_);
    if (!display_) return {};
    return DisplayQuery::describe(readRandRMonitors(display_));
}

struct RandRWatcher::State {
    Display* display = nullptr;
    int wakeFd = -1;
    std::thread thread;
};

RandRWatcher::RandRWatcher(std::string displayName)
    : displayName_(std::move(displayName)), state_(std::make_unique<State>()) {}

RandRWatcher::~RandRWatcher() {
    if (state_->wakeFd >= 0) {
        uint64_t one = 1;
        (void)!::write(state_->wakeFd, &one, sizeof one);
    }
    // The thread uses both the connection and the eventfd, so it is joined before either is
    // closed.
    if (state_->thread.joinable()) state_->thread.join();
    if (state_->display) XCloseDisplay(state_->display);
    if (state_->wakeFd >= 0) ::close(state_->wakeFd);
}

void RandRWatcher::start(std::function<void()> onChange) {
    if (state_->thread.joinable()) return;
    state_->display = openDisplay(displayName_);
    if (!state_->display) {
        log.error("display changes not followed: cannot open the X display");
        return;
    }
    // The server assigns RandR's event numbers at run time, so the loop recognises them as offsets
    // from eventBase.
    int eventBase, errorBase;
    if (!XRRQueryExtension(state_->display, &eventBase, &errorBase)) {
        log.error("display changes not followed: the X server has no RandR");
        return;
    }
    state_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    XRRSelectInput(state_->display, DefaultRootWindow(state_->display),
                   RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    XFlush(state_->display);
    // A plain pointer is enough here, because the destructor joins the thread before state_ is
    // freed.
    State* state = state_.get();
    state_->thread = std::thread([state, eventBase, onChange = std::move(onChange)] {
        Display* display = state->display;
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {state->wakeFd, POLLIN, 0}};
        for (;;) {
            // Events may already sit in Xlib's queue; poll only when it is empty.
            bool changed = false;
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                XRRUpdateConfiguration(&event);
                // RRNotify carries both the CRTC and the output changes, as subtypes of one event.
                if (event.type == eventBase + RRScreenChangeNotify || event.type == eventBase + RRNotify) changed = true;
            }
            if (changed) onChange();
            int ready = ::poll(fds, 2, -1);
            if (ready < 0 && errno != EINTR) return;
            if (fds[1].revents) return;
            // Leaves before XPending would read a connection that has hung up.
            if (fds[0].revents & (POLLERR | POLLHUP)) return;
        }
    });
}

}  // namespace norvale
