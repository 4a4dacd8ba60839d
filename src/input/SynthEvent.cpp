/*
 * Translates the event model's enums into the values other code needs: flag bits for modifiers,
 * mouse event kinds for a button, and text names. The names go into the recording log and the
 * command runner's messages, so changing one changes that output. The lookups share no mutable
 * state.
 */
#include "input/SynthEvent.hpp"

namespace norvale {

// Bits are joined with OR, so order and repeats do not matter: cmd and shift give 0x100000 |
// 0x20000 = 0x120000. An empty list gives 0.
uint64_t modifierFlags(const std::vector<KeyModifier>& mods) {
    uint64_t flags = 0;
    for (KeyModifier mod : mods) {
        switch (mod) {
        case KeyModifier::cmd: flags |= modflag::command; break;
        case KeyModifier::shift: flags |= modflag::shift; break;
        case KeyModifier::opt: flags |= modflag::option; break;
        case KeyModifier::ctrl: flags |= modflag::control; break;
        case KeyModifier::fn: flags |= modflag::function; break;
        }
    }
    return flags;
}

// Middle leaves the switch and shares the fallback with values outside the enum, as in up() and
// dragged().
SynthEvent::MouseKind SynthEvent::down(MouseButton button) {
    switch (button) {
    case MouseButton::left: return MouseKind::leftDown;
    case MouseButton::right: return MouseKind::rightDown;
    case MouseButton::middle: break;
    }
    return MouseKind::otherDown;
}

SynthEvent::MouseKind SynthEvent::up(MouseButton button) {
    switch (button) {
    case MouseButton::left: return MouseKind::leftUp;
    case MouseButton::right: return MouseKind::rightUp;
    case MouseButton::middle: break;
    }
    return MouseKind::otherUp;
}

SynthEvent::MouseKind SynthEvent::dragged(MouseButton button) {
    switch (button) {
    case MouseButton::left: return MouseKind::leftDragged;
    case MouseButton::right: return MouseKind::rightDragged;
    case MouseButton::middle: break;
    }
    return MouseKind::otherDragged;
}

std::string_view SynthEvent::name(MouseKind kind) {
    switch (kind) {
    case MouseKind::moved: return "moved";
    case MouseKind::leftDown: return "leftDown";
    case MouseKind::leftUp: return "leftUp";
    case MouseKind::leftDragged: return "leftDragged";
    case MouseKind::rightDown: return "rightDown";
    case MouseKind::rightUp: return "rightUp";
    case MouseKind::rightDragged: return "rightDragged";
    case MouseKind::otherDown: return "otherDown";
    case MouseKind::otherUp: return "otherUp";
    case MouseKind::otherDragged: return "otherDragged";
    }
    return "";
}

std::string_view SynthEvent::name(ScrollPhaseValue phase) {
    switch (phase) {
    case ScrollPhaseValue::none: return "none";
    case ScrollPhaseValue::began: return "began";
    case ScrollPhaseValue::changed: return "changed";
    case ScrollPhaseValue::ended: return "ended";
    case ScrollPhaseValue::cancelled: return "cancelled";
    case ScrollPhaseValue::mayBegin: return "mayBegin";
    }
    return "";
}

std::string_view SynthEvent::name(MomentumPhaseValue phase) {
    switch (phase) {
    case MomentumPhaseValue::none: return "none";
    case MomentumPhaseValue::begin: return "begin";
    // The enumerator cannot be called continue, a C++ keyword, but the logged name can.
    case MomentumPhaseValue::continuePhase: return "continue";
    case MomentumPhaseValue::end: return "end";
    }
    return "";
}

std::string_view SynthEvent::name(const SystemCommand& command) {
    // The array is indexed by the variant's position, so it must follow the order of
    // SystemCommand: KeyChord is alternative 3 and names[3] is "keyChord". A new alternative needs
    // its name at the same place, or the lookup returns a wrong name or reads past the end.
    static constexpr std::string_view names[] = {"openApplication", "run",          "showNotificationCenter",
                                                 "keyChord",        "showDesktop",  "lockScreen",
                                                 "sleepDisplay",    "sleep"};
    return names[command.index()];
}

}  // namespace norvale
