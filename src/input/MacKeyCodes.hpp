#pragma once
// Mac virtual key codes are the model's key codes. X servers number their keys as the Linux input
// layer does plus 8 (evdev keycodes), so the key a code names is found through this table.
#include <cstdint>
#include <optional>

namespace norvale {

struct MacKeyCodes {
    // The Linux input-layer code (KEY_*) of a Mac virtual key code, or absent for codes with no key.
    static std::optional<uint16_t> evdevCode(uint16_t macCode);
    // The same as an X11/xkb keycode (evdev + 8).
    static std::optional<uint32_t> xkbKeycode(uint16_t macCode);
};

}  // namespace norvale
