/*
 * Ties each enumeration to its wire texts through one constexpr table per type, and derives
 * everything else from that table. Writing looks up the text for a value, reading looks up the
 * value for a text, and listing copies the values out in table order. The lookups are linear scans
 * that can also run at compile time. The numeric values of the enumerators take no part, so only
 * the texts must stay stable between the two ends.
 */
#pragma once
// The small value enumerations that the control messages and client commands share. On the wire
// each value is its wire text; reading an unknown text yields no value.
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "kit/ExtendSide.hpp"

namespace norvale {

// An enumerator added to one of these types also needs a row in its table below. The code compiles
// without it, but wireText then returns an empty text, fromWireText cannot produce the value, and
// allCases leaves it out.
enum class AuthMethod { token, qr, code };
enum class AuthFailReason { denied, timeout, unknown_device, bad_proof, busy, disabled };
enum class MouseButton { left, right, middle };
enum class KeyModifier { cmd, shift, opt, ctrl, fn };
enum class MediaKey { playPause, next, previous, volumeUp, volumeDown, mute, brightnessUp, brightnessDown };
enum class HostAction {
    missionControl,
    appExpose,
    launchpad,
    spotlight,
    showDesktop,
    notificationCenter,
    screenshot,
    lockScreen,
    sleepDisplay,
    sleep,
};
enum class ScrollPhase { began, changed, ended, momentum };
// `automatic` travels as "auto", which C++ keeps for itself.
enum class StreamQuality { automatic, high, balanced, low };

// Every enumeration's cases in declared order with their wire texts.
template <typename E> struct WireEnum;

// Variadic because the preprocessor splits the braced pairs at their commas; __VA_ARGS__ puts them
// back together. std::to_array counts the rows, so no size has to be kept in step. An enumeration
// without a table fails to compile when a lookup is used on it, since the primary template is only
// declared.
#define NORVALE_WIRE_ENUM(E, ...)                                                  \
    template <> struct WireEnum<E> {                                               \
        using P = std::pair<E, std::string_view>;                                  \
        static constexpr auto table = std::to_array<P>({__VA_ARGS__});             \
    };

// Texts are spelled out rather than derived from the enumerator names, so renaming an enumerator
// leaves the wire format unchanged. They must be unique within a table, because reading takes the
// first match.
NORVALE_WIRE_ENUM(AuthMethod, {AuthMethod::token, "token"}, {AuthMethod::qr, "qr"}, {AuthMethod::code, "code"})
NORVALE_WIRE_ENUM(AuthFailReason, {AuthFailReason::denied, "denied"}, {AuthFailReason::timeout, "timeout"},
                  {AuthFailReason::unknown_device, "unknown_device"}, {AuthFailReason::bad_proof, "bad_proof"},
                  {AuthFailReason::busy, "busy"}, {AuthFailReason::disabled, "disabled"})
NORVALE_WIRE_ENUM(ExtendSide, {ExtendSide::left, "left"}, {ExtendSide::right, "right"}, {ExtendSide::top, "top"},
                  {ExtendSide::bottom, "bottom"})
NORVALE_WIRE_ENUM(MouseButton, {MouseButton::left, "left"}, {MouseButton::right, "right"},
                  {MouseButton::middle, "middle"})
NORVALE_WIRE_ENUM(KeyModifier, {KeyModifier::cmd, "cmd"}, {KeyModifier::shift, "shift"}, {KeyModifier::opt, "opt"},
                  {KeyModifier::ctrl, "ctrl"}, {KeyModifier::fn, "fn"})
NORVALE_WIRE_ENUM(MediaKey, {MediaKey::playPause, "playPause"}, {MediaKey::next, "next"},
                  {MediaKey::previous, "previous"}, {MediaKey::volumeUp, "volumeUp"},
                  {MediaKey::volumeDown, "volumeDown"}, {MediaKey::mute, "mute"},
                  {MediaKey::brightnessUp, "brightnessUp"}, {MediaKey::brightnessDown, "brightnessDown"})
NORVALE_WIRE_ENUM(HostAction, {HostAction::missionControl, "missionControl"}, {HostAction::appExpose, "appExpose"},
                  {HostAction::launchpad, "launchpad"}, {HostAction::spotlight, "spotlight"},
                  {HostAction::showDesktop, "showDesktop"}, {HostAction::notificationCenter, "notificationCenter"},
                  {HostAction::screenshot, "screenshot"}, {HostAction::lockScreen, "lockScreen"},
                  {HostAction::sleepDisplay, "sleepDisplay"}, {HostAction::sleep, "sleep"})
NORVALE_WIRE_ENUM(ScrollPhase, {ScrollPhase::began, "began"}, {ScrollPhase::changed, "changed"},
                  {ScrollPhase::ended, "ended"}, {ScrollPhase::momentum, "momentum"})
NORVALE_WIRE_ENUM(StreamQuality, {StreamQuality::automatic, "auto"}, {StreamQuality::high, "high"},
                  {StreamQuality::balanced, "balanced"}, {StreamQuality::low, "low"})

#undef NORVALE_WIRE_ENUM

template <typename E>
constexpr std::string_view wireText(E value) {
    // The returned view refers to a string literal, so it stays valid for the whole run.
    // StreamQuality::automatic gives "auto".
    for (const auto& [v, text] : WireEnum<E>::table)
        if (v == value) return text;
    // A value without a row, such as one cast from an arbitrary number, gives an empty text
    // instead of an error.
    return {};
}

// Exact, case-sensitive match; anything else is no value.
template <typename E>
constexpr std::optional<E> fromWireText(std::string_view text) {
    // Reading "auto" as StreamQuality gives `automatic`, while "automatic" or "Auto" gives no
    // value.
    for (const auto& [v, t] : WireEnum<E>::table)
        if (t == text) return v;
    return std::nullopt;
}

// The array's size comes from the table, so it grows with the rows and can be used in constant
// expressions.
template <typename E>
constexpr auto allCases() {
    std::array<E, WireEnum<E>::table.size()> cases{};
    for (size_t i = 0; i < cases.size(); ++i) cases[i] = WireEnum<E>::table[i].first;
    return cases;
}

}  // namespace norvale
