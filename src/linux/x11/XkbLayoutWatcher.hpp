#pragma once
// Tells when the X server's keyboard layout changed: a new keymap, a changed key mapping or a
// switch of the layout group. Key mapping changes that touch only the XTest sink's scratch
// keycodes are its own typing, not a new layout, and are passed over.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "linux/x11/ScratchKeycodes.hpp"

struct xcb_connection_t;

namespace norvale {

class XkbLayoutWatcher {
public:
    // `onChange` runs on the watcher's thread, at most once per burst of notifications; hop from
    // there to the queue that reloads the key map.
    XkbLayoutWatcher(const std::string& display, std::shared_ptr<ScratchKeycodes> scratch,
                     std::function<void()> onChange);
    ~XkbLayoutWatcher();
    XkbLayoutWatcher(const XkbLayoutWatcher&) = delete;
    XkbLayoutWatcher& operator=(const XkbLayoutWatcher&) = delete;

    bool isWatching() const { return thread_.joinable(); }

private:
    void run();

    xcb_connection_t* connection_ = nullptr;
    uint8_t xkbEvent_ = 0;
    std::shared_ptr<ScratchKeycodes> scratch_;
    std::function<void()> onChange_;
    int wakeFd_ = -1;
    std::thread thread_;
};

}  // namespace norvale
