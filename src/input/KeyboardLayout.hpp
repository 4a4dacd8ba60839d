#pragma once
// What the key name map asks of a keyboard layout, and where the current one comes from.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace norvale {

class KeyboardLayoutTranslating {
public:
    virtual ~KeyboardLayoutTranslating() = default;
    // The characters the key at a Mac virtual key code types under a modifier state (command 1,
    // shift 2, option 8); absent for keys that type nothing, dead keys included.
    virtual std::optional<std::string> translate(uint16_t keyCode, uint32_t modifierState) const = 0;
    // The layout's identifier ("" when it has none).
    virtual std::string id() const = 0;
};

class KeyboardLayoutSource {
public:
    virtual ~KeyboardLayoutSource() = default;
    // The layout the keyboard types with now; null when it cannot be read.
    virtual std::shared_ptr<const KeyboardLayoutTranslating> currentLayout() = 0;
};

}  // namespace norvale
