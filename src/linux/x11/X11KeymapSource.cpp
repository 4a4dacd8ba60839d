/*
 * Reads the server's keymap and active group over xcb and wraps them as a layout object. The
 * constructor prepares the connection, the keyboard device and the xkb context once;
 * currentLayout() then asks the server anew on each call, so a layout switch shows at the next
 * call. A context left null marks a failed setup.
 */
#include "linux/x11/X11KeymapSource.hpp"

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include "input/XkbKeyboardLayout.hpp"
#include "kit/Log.hpp"

namespace norvale {
namespace {
const Logger logger("input");
}

X11KeymapSource::X11KeymapSource(const std::string& display) {
    connection_ = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
    // xcb_connect returns a connection object even on failure, so the error must be asked for, and
    // the destructor still disconnects it.
    if (xcb_connection_has_error(connection_)) {
        logger.error("keyboard layout: the X display cannot be opened");
        return;
    }
    if (!xkb_x11_setup_xkb_extension(connection_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
        logger.error("keyboard layout: the X server has no XKB extension");
        return;
    }
    deviceID_ = xkb_x11_get_core_keyboard_device_id(connection_);
    context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
}

X11KeymapSource::~X11KeymapSource() {
    if (context_) xkb_context_unref(context_);
    if (connection_) xcb_disconnect(connection_);
}

std::shared_ptr<const KeyboardLayoutTranslating> X11KeymapSource::currentLayout() {
    std::lock_guard guard(lock_);
    if (!context_ || deviceID_ < 0) return nullptr;
    xkb_keymap* keymap =
        xkb_x11_keymap_new_from_device(context_, connection_, deviceID_, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) return nullptr;
    xkb_state* state = xkb_x11_state_new_from_device(keymap, connection_, deviceID_);
    // Without a state the first group, 0, is used.
    xkb_layout_index_t group = state ? xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE) : 0;
    if (state) xkb_state_unref(state);
    const char* name = xkb_keymap_layout_get_name(keymap, group);
    auto layout = std::make_shared<XkbKeyboardLayout>(keymap, group, name ? name : "");
    xkb_keymap_unref(keymap);
    return layout;
}

}  // namespace norvale
