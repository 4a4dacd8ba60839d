/*
 * Tells which text a Mac key code types in one group of an xkbcommon keymap. The constructor finds
 * the Shift and level 3 keys once, and translate presses them on a new state before it asks for
 * the text of the wanted key. fromNames compiles a keymap from rule names and hands it to the
 * constructor.
 */
#include "input/XkbKeyboardLayout.hpp"

#include <xkbcommon/xkbcommon.h>

#include "input/MacKeyCodes.hpp"

namespace norvale {
namespace {

// Looks only at level 0, what a key gives with no modifier held. The lowest matching keycode wins,
// and 0 means that no key has the symbol.
uint32_t keyFor(xkb_keymap* keymap, uint32_t group, xkb_keysym_t wanted) {
    for (xkb_keycode_t kc = xkb_keymap_min_keycode(keymap); kc <= xkb_keymap_max_keycode(keymap); ++kc) {
        const xkb_keysym_t* syms = nullptr;
        int n = xkb_keymap_key_get_syms_by_level(keymap, kc, group, 0, &syms);
        for (int i = 0; i < n; ++i)
            if (syms[i] == wanted) return kc;
    }
    return 0;
}

}  // namespace

XkbKeyboardLayout::XkbKeyboardLayout(xkb_keymap* keymap, uint32_t group, std::string id)
    : keymap_(xkb_keymap_ref(keymap)), group_(group), id_(std::move(id)) {
    shiftKey_ = keyFor(keymap_, group_, XKB_KEY_Shift_L);
    level3Key_ = keyFor(keymap_, group_, XKB_KEY_ISO_Level3_Shift);
}

XkbKeyboardLayout::~XkbKeyboardLayout() { xkb_keymap_unref(keymap_); }

std::shared_ptr<XkbKeyboardLayout> XkbKeyboardLayout::fromNames(const std::string& layout, const std::string& variant,
                                                                const std::string& options) {
    std::unique_ptr<xkb_context, void (*)(xkb_context*)> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS),
                                                                  xkb_context_unref);
    if (!context) return nullptr;
    xkb_rule_names names{};
    names.rules = "evdev";
    names.model = "pc105";
    names.layout = layout.c_str();
    names.variant = variant.c_str();
    names.options = options.c_str();
    xkb_keymap* keymap = xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) return nullptr;
    auto result = std::make_shared<XkbKeyboardLayout>(keymap, 0, layout);
    // The object holds its own reference by now, so the one from compiling is given back here;
    // without this the keymap would never be freed.
    xkb_keymap_unref(keymap);
    return result;
}

std::optional<std::string> XkbKeyboardLayout::translate(uint16_t keyCode, uint32_t modifierState) const {
    auto kc = MacKeyCodes::xkbKeycode(keyCode);
    if (!kc) return std::nullopt;
    std::unique_ptr<xkb_state, void (*)(xkb_state*)> state(xkb_state_new(keymap_), xkb_state_unref);
    if (!state) return std::nullopt;
    // The last argument is the locked layout: it selects the group before any key is pressed.
    xkb_state_update_mask(state.get(), 0, 0, 0, 0, 0, group_);
    if (modifierState & 2) {
        // Without such a key the answer is nothing, rather than the text of the unmodified key.
        if (!shiftKey_) return std::nullopt;
        xkb_state_update_key(state.get(), shiftKey_, XKB_KEY_DOWN);
    }
    if (modifierState & 8) {
        if (!level3Key_) return std::nullopt;
        xkb_state_update_key(state.get(), level3Key_, XKB_KEY_DOWN);
    }
    char buffer[64];
    int n = xkb_state_key_get_utf8(state.get(), *kc, buffer, sizeof buffer);
    // xkbcommon returns the length the text needs without its terminating NUL, so 64 or more means
    // it was cut short, and 0 means the key types no text.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return std::nullopt;
    return std::string(buffer, static_cast<size_t>(n));
}

}  // namespace norvale
