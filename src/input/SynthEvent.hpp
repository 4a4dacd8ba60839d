#pragma once
// One synthetic input event as the injector posts it through an InputSink. Codes and flags keep
// the values of the desktop-neutral model the devices speak: event kinds and phases carry their
// CoreGraphics numbers, key codes are Mac virtual key codes and modifier flags are CoreGraphics
// event-flag bits. The X11 sink translates them at the last moment.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kit/Geometry.hpp"
#include "kit/WireEnums.hpp"

namespace norvale {

namespace modflag {
inline constexpr uint64_t command = 0x100000;
inline constexpr uint64_t shift = 0x20000;
inline constexpr uint64_t option = 0x80000;
inline constexpr uint64_t control = 0x40000;
inline constexpr uint64_t function = 0x800000;
inline constexpr uint64_t numericPad = 0x200000;
// The device bit of the right Option key. The key name map sets it beside `option` for characters
// that the layout types with AltGr (ISO_Level3_Shift), so the sink can tell them from Alt chords.
inline constexpr uint64_t rightOption = 0x40;
}  // namespace modflag

uint64_t modifierFlags(const std::vector<KeyModifier>& mods);

struct Vector {
    double dx = 0;
    double dy = 0;
    bool operator==(const Vector&) const = default;
};

struct SynthEvent {
    enum class MouseKind : int {
        moved = 5,
        leftDown = 1,
        leftUp = 2,
        leftDragged = 6,
        rightDown = 3,
        rightUp = 4,
        rightDragged = 7,
        otherDown = 25,
        otherUp = 26,
        otherDragged = 27,
    };
    static MouseKind down(MouseButton button);
    static MouseKind up(MouseButton button);
    static MouseKind dragged(MouseButton button);
    static std::string_view name(MouseKind kind);

    enum class ScrollPhaseValue : int { none = 0, began = 1, changed = 2, ended = 4, cancelled = 8, mayBegin = 128 };
    enum class MomentumPhaseValue : int { none = 0, begin = 1, continuePhase = 2, end = 3 };
    static std::string_view name(ScrollPhaseValue phase);
    static std::string_view name(MomentumPhaseValue phase);

    struct Mouse {
        MouseKind kind = MouseKind::moved;
        Point location;
        MouseButton button = MouseButton::left;
        int64_t clickState = 0;
        uint64_t flags = 0;
        Vector delta;
        bool operator==(const Mouse&) const = default;
    };
    struct Key {
        uint16_t code = 0;
        bool down = true;
        uint64_t flags = 0;
        bool operator==(const Key&) const = default;
    };
    struct Unicode {
        std::string text;
        uint64_t flags = 0;
        bool operator==(const Unicode&) const = default;
    };
    struct Scroll {
        int32_t wheel1 = 0;  // vertical
        int32_t wheel2 = 0;  // horizontal
        ScrollPhaseValue phase = ScrollPhaseValue::none;
        MomentumPhaseValue momentum = MomentumPhaseValue::none;
        uint64_t flags = 0;
        bool operator==(const Scroll&) const = default;
    };
    struct SystemDefined {
        int32_t keyType = 0;  // the media-key type
        bool down = true;
        bool operator==(const SystemDefined&) const = default;
    };

    // What a desktop action asks of the system. The first three are the model's own; the rest are
    // how this desktop carries out the actions it has no application for.
    struct OpenApplication {
        std::string path;
        std::vector<std::string> arguments;
        bool operator==(const OpenApplication&) const = default;
    };
    struct Run {
        std::string path;
        std::vector<std::string> arguments;
        bool operator==(const Run&) const = default;
    };
    struct ShowNotificationCenter { bool operator==(const ShowNotificationCenter&) const = default; };
    // Keys by X keysym name, pressed in order and released in reverse ("Super_L", "a").
    struct KeyChord {
        std::vector<std::string> keys;
        bool operator==(const KeyChord&) const = default;
    };
    struct ShowDesktop { bool operator==(const ShowDesktop&) const = default; };
    struct LockScreen { bool operator==(const LockScreen&) const = default; };
    struct SleepDisplay { bool operator==(const SleepDisplay&) const = default; };
    struct Sleep { bool operator==(const Sleep&) const = default; };
    using SystemCommand = std::variant<OpenApplication, Run, ShowNotificationCenter, KeyChord, ShowDesktop,
                                       LockScreen, SleepDisplay, Sleep>;
    static std::string_view name(const SystemCommand& command);

    struct Command {
        SystemCommand command;
        bool operator==(const Command&) const = default;
    };

    using Payload = std::variant<Mouse, Key, Unicode, Scroll, SystemDefined, Command>;
    Payload payload;

    template <typename T>
        requires std::is_constructible_v<Payload, T&&> && (!std::is_same_v<std::decay_t<T>, SynthEvent>)
    SynthEvent(T&& value) : payload(std::forward<T>(value)) {}

    template <typename T> const T* get() const { return std::get_if<T>(&payload); }
    bool operator==(const SynthEvent&) const = default;
};

}  // namespace norvale
