#pragma once
// The keyboard layout the X server types with now: its XKB keymap and the current group, fetched
// through xkbcommon-x11 on a connection of its own.
#include <memory>
#include <mutex>
#include <string>

#include "input/KeyboardLayout.hpp"

struct xcb_connection_t;
struct xkb_context;

namespace norvale {

class X11KeymapSource final : public KeyboardLayoutSource {
public:
    // "" for $DISPLAY. A display without XKB yields no layouts (the key map keeps its table).
    explicit X11KeymapSource(const std::string& display = "");
    ~X11KeymapSource() override;
    X11KeymapSource(const X11KeymapSource&) = delete;
    X11KeymapSource& operator=(const X11KeymapSource&) = delete;

    // The layout's id is the group's name in the keymap, for example "German".
    std::shared_ptr<const KeyboardLayoutTranslating> currentLayout() override;

private:
    std::mutex lock_;
    xcb_connection_t* connection_ = nullptr;
    xkb_context* context_ = nullptr;
    int32_t deviceID_ = -1;
};

}  // namespace norvale
