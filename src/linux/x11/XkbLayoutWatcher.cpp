/*
 * Opens its own X connection, asks XKB for keyboard notifications and turns them into onChange
 * calls on a background thread. The constructor starts that thread last, so a failed step leaves
 * an object whose isWatching() is false. The thread drains the queued events, calls back once for
 * the batch, then sleeps in poll until the X socket or the eventfd wakes it. The destructor writes
 * to the eventfd and joins the thread before closing what it uses.
 */
#include "linux/x11/XkbLayoutWatcher.hpp"

#include <cstdlib>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>
// xcb/xkb.h has a struct field named explicit, a C++ keyword, so the word is renamed while that
// header is read.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>

#include "kit/Log.hpp"

namespace norvale {
namespace {
const Logger logger("input");
}

XkbLayoutWatcher::XkbLayoutWatcher(const std::string& display, std::shared_ptr<ScratchKeycodes> scratch,
                                   std::function<void()> onChange)
    : scratch_(std::move(scratch)), onChange_(std::move(onChange)) {
    connection_ = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
    if (xcb_connection_has_error(connection_)) {
        logger.error("keyboard layout changes cannot be watched: the X display cannot be opened");
        return;
    }
    // The server assigns the extension's event number at run time; run() needs it in xkbEvent_ to
    // recognise XKB events.
    if (!xkb_x11_setup_xkb_extension(connection_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &xkbEvent_, nullptr)) {
        logger.error("keyboard layout changes cannot be watched: the X server has no XKB extension");
        return;
    }
    const uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                            XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
    const uint16_t mapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                              XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_KEY_ACTIONS;
    const uint16_t groupParts =
        XCB_XKB_STATE_PART_GROUP_STATE | XCB_XKB_STATE_PART_GROUP_LOCK | XCB_XKB_STATE_PART_GROUP_BASE;
    // Each pair gives the bits to alter and then their new values: the same mask in both turns
    // those bits on and leaves the others as they were.
    xcb_xkb_select_events_details_t details{};
    details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.affectState = groupParts;
    details.stateDetails = groupParts;
    auto cookie = xcb_xkb_select_events_aux_checked(connection_, XCB_XKB_ID_USE_CORE_KBD, events, 0, 0, mapParts,
                                                     mapParts, &details);
    if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
        std::free(error);
        logger.error("keyboard layout changes cannot be watched: XKB refused the selection");
        return;
    }
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) return;
    thread_ = std::thread([this] { run(); });
}

XkbLayoutWatcher::~XkbLayoutWatcher() {
    if (thread_.joinable()) {
        uint64_t one = 1;
        (void)!::write(wakeFd_, &one, sizeof one);
        thread_.join();
    }
    // Also runs after a constructor that returned early. xcb_connect gives back an object even
    // when it fails, and that too must be released with xcb_disconnect.
    if (wakeFd_ >= 0) ::close(wakeFd_);
    if (connection_) xcb_disconnect(connection_);
}

void XkbLayoutWatcher::run() {
    pollfd fds[2] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    for (;;) {
        bool changed = false;
        // Drain before polling: xcb may already have read events into its own queue, for instance
        // while waiting for the selection's result, and poll on the socket would not report those.
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            // The top bit marks events sent by another client, so it is masked off before the
            // comparison.
            if ((event->response_type & 0x7f) == xkbEvent_) {
                // Every XKB event carries its own kind in the second byte.
                switch (event->pad0) {
                case XCB_XKB_NEW_KEYBOARD_NOTIFY: changed = true; break;
                case XCB_XKB_MAP_NOTIFY: {
                    auto* map = reinterpret_cast<xcb_xkb_map_notify_event_t*>(event);
                    // Every part the event names must lie in the scratch range. A count of 0 means
                    // that part did not change, so its first key is not looked at. Without scratch
                    // keycodes, each map change counts as a new layout.
                    bool ownTyping = scratch_ && scratch_->coversRange(map->firstKeySym, map->nKeySyms) &&
                                     (map->nKeyActs == 0 || scratch_->coversRange(map->firstKeyAct, map->nKeyActs)) &&
                                     (map->nModMapKeys == 0 ||
                                      scratch_->coversRange(map->firstModMapKey, map->nModMapKeys));
                    if (!ownTyping) changed = true;
                    break;
                }
                case XCB_XKB_STATE_NOTIFY: {
                    auto* state = reinterpret_cast<xcb_xkb_state_notify_event_t*>(event);
                    if (state->changed & (XCB_XKB_STATE_PART_GROUP_STATE | XCB_XKB_STATE_PART_GROUP_LOCK |
                                          XCB_XKB_STATE_PART_GROUP_BASE))
                        changed = true;
                    break;
                }
                default: break;
                }
            }
            std::free(event);
        }
        if (changed && onChange_) onChange_();
        // A broken connection would keep poll returning at once, so the thread ends here.
        if (xcb_connection_has_error(connection_)) return;
        fds[0].revents = fds[1].revents = 0;
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return;
    }
}

}  // namespace norvale
