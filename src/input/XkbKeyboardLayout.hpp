#pragma once
// A keyboard layout on xkbcommon: one group of a keymap, asked key by key with a fresh state in
// which the modifier keys are pressed as a user would press them. Option stands for AltGr (the
// layout's ISO_Level3_Shift key) here. Command is not applied: on this desktop it is Control by
// default, which turns letters into control characters rather than into the characters a command
// shortcut is named by.
#include <memory>
#include <string>

#include "input/KeyboardLayout.hpp"

struct xkb_keymap;

namespace norvale {

class XkbKeyboardLayout final : public KeyboardLayoutTranslating {
public:
    // Takes a reference of its own on `keymap`.
    XkbKeyboardLayout(xkb_keymap* keymap, uint32_t group, std::string id);
    ~XkbKeyboardLayout() override;
    XkbKeyboardLayout(const XkbKeyboardLayout&) = delete;
    XkbKeyboardLayout& operator=(const XkbKeyboardLayout&) = delete;

    // A layout compiled from rule names, as setxkbmap names it ("us", "de"); null when it does not compile.
    static std::shared_ptr<XkbKeyboardLayout> fromNames(const std::string& layout, const std::string& variant = "",
                                                        const std::string& options = "");

    std::optional<std::string> translate(uint16_t keyCode, uint32_t modifierState) const override;
    std::string id() const override { return id_; }

private:
    xkb_keymap* keymap_;
    uint32_t group_;
    std::string id_;
    uint32_t shiftKey_ = 0;   // 0: the layout has none
    uint32_t level3Key_ = 0;
};

}  // namespace norvale
