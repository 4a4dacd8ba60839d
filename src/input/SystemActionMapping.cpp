/*
 * Turns host actions into events to post, with chords taken from settings. fromSettings() hands
 * the stored JSON to from(), which checks each entry and lays it over the defaults; events() later
 * asks keys() for the split chord and wraps it in a KeyChord command. Checking and pressing share
 * chordParts() and keysymName(), so a chord is read the same way in both. A bad entry costs a
 * warning and leaves that action's chord as it was.
 */
#include "input/SystemActionMapping.hpp"

#include <xkbcommon/xkbcommon.h>

#include "kit/Ascii.hpp"
#include "kit/Log.hpp"
#include "trust/SettingsBackend.hpp"

namespace norvale {
namespace {

const Logger logger("input");

// Aliases match in any letter case, so "super" and "SUPER" both give Super_L. Other names come
// back unchanged, case included, because keysym names are case-sensitive: "a" and "A" are
// different keysyms.
std::string keysymName(const std::string& part) {
    static const std::map<std::string, std::string> aliases = {
        {"super", "Super_L"}, {"ctrl", "Control_L"}, {"control", "Control_L"},       {"alt", "Alt_L"},
        {"shift", "Shift_L"}, {"altgr", "ISO_Level3_Shift"},
    };
    if (auto it = aliases.find(ascii::lowered(part)); it != aliases.end()) return it->second;
    return part;
}

// The names the setting takes, for the message about one it does not.
std::string knownActions() {
    // The default chords double as the list of bindable actions, so the message keeps up when one
    // is added there.
    std::string names;
    for (const auto& [action, chord] : ActionChords::defaults().chords)
        names += (names.empty() ? "" : ", ") + std::string(wireText(action));
    return names;
}

// The parts of a chord text, blanks trimmed; an empty part stays in as "" so it can be refused.
std::vector<std::string> chordParts(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    // The test is <= so that a text ending in "+" gives a last empty part: "Super+" has size 6,
    // the second round starts at 6 and adds "". With < the missing key would go unnoticed.
    while (start <= text.size()) {
        size_t end = text.find('+', start);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(start, end - start);
        // Trim blanks so "Super + A" reads as meant.
        auto first = part.find_first_not_of(' ');
        auto last = part.find_last_not_of(' ');
        parts.push_back(first == std::string::npos ? std::string() : part.substr(first, last - first + 1));
        start = end + 1;
    }
    return parts;
}

// Why a chord text names no chord the desktop can press; absent when it does (or is blank, which
// unbinds the action).
std::optional<std::string> chordProblem(const std::string& text) {
    if (text.find_first_not_of(' ') == std::string::npos) return std::nullopt;
    for (const auto& part : chordParts(text)) {
        if (part.empty()) return std::string("a key name is missing around a \"+\"");
        // The lookup sees the name after aliases are applied, while the message quotes what the
        // user wrote.
        if (xkb_keysym_from_name(keysymName(part).c_str(), XKB_KEYSYM_NO_FLAGS) == XKB_KEY_NoSymbol)
            return "\"" + part + "\" is not a key name";
    }
    return std::nullopt;
}

}  // namespace

// An action missing here cannot be bound through the setting, since from() refuses names that are
// not already in the map.
ActionChords ActionChords::defaults() {
    ActionChords result;
    result.chords = {
        {HostAction::missionControl, "Super"},   {HostAction::appExpose, "Super+W"},
        {HostAction::launchpad, "Super+A"},      {HostAction::spotlight, "Super+S"},
        {HostAction::notificationCenter, "Super+V"},
    };
    return result;
}

ActionChords ActionChords::from(const nlohmann::json& object) {
    ActionChords result = defaults();
    if (!object.is_object()) {
        logger.warning(settingsKey, ": the setting is not an object of action names and chords; the defaults stay");
        return result;
    }
    for (const auto& [name, value] : object.items()) {
        auto action = fromWireText<HostAction>(name);
        if (!action || !result.chords.contains(*action)) {
            logger.warning(settingsKey, ": \"", name, "\" is not an action that takes a chord (", knownActions(),
                           "); it is ignored");
            continue;
        }
        std::string& chord = result.chords[*action];
        if (!value.is_string()) {
            logger.warning(settingsKey, ": the chord for ", name, " is not a text; it stays \"", chord, "\"");
            continue;
        }
        const auto text = value.get<std::string>();
        if (auto problem = chordProblem(text)) {
            logger.warning(settingsKey, ": the chord \"", text, "\" for ", name, " does not parse (", *problem,
                           "); it stays \"", chord, "\"");
            continue;
        }
        // A blank text arrives here too and replaces the default, which is how the user unbinds an
        // action.
        chord = text;
    }
    return result;
}

ActionChords ActionChords::fromSettings(SettingsBackend& settings) {
    auto value = settings.value(settingsKey);
    // An absent setting gives the defaults without a warning.
    return value ? from(*value) : defaults();
}

std::vector<std::string> ActionChords::keys(HostAction action) const {
    std::vector<std::string> result;
    auto it = chords.find(action);
    if (it == chords.end()) return result;
    // "Super + A" becomes Super_L and A. A blank chord splits into one empty part, which is
    // skipped, so the result is empty and the action counts as unbound.
    for (const auto& part : chordParts(it->second))
        if (!part.empty()) result.push_back(keysymName(part));
    return result;
}

std::vector<SynthEvent> SystemActionMapping::events(HostAction action, const ActionChords& chords) {
    auto command = [](SynthEvent::SystemCommand c) { return std::vector<SynthEvent>{SynthEvent::Command{std::move(c)}}; };
    switch (action) {
    case HostAction::showDesktop: return command(SynthEvent::ShowDesktop{});
    case HostAction::screenshot: return command(SynthEvent::KeyChord{{"Print"}});
    case HostAction::lockScreen: return command(SynthEvent::LockScreen{});
    case HostAction::sleepDisplay: return command(SynthEvent::SleepDisplay{});
    case HostAction::sleep: return command(SynthEvent::Sleep{});
    case HostAction::missionControl:
    case HostAction::appExpose:
    case HostAction::launchpad:
    case HostAction::spotlight:
    case HostAction::notificationCenter: break;
    }
    auto keys = chords.keys(action);
    if (keys.empty()) {
        logger.notice("no key chord is bound to ", wireText(action));
        return {};
    }
    return command(SynthEvent::KeyChord{std::move(keys)});
}

// 0 is a real type here, given for volumeUp, so callers cannot use it to mean no key.
int32_t MediaKeys::keyType(MediaKey key) {
    switch (key) {
    case MediaKey::playPause: return 16;
    case MediaKey::next: return 17;
    case MediaKey::previous: return 18;
    case MediaKey::volumeUp: return 0;
    case MediaKey::volumeDown: return 1;
    case MediaKey::mute: return 7;
    case MediaKey::brightnessUp: return 2;
    case MediaKey::brightnessDown: return 3;
    }
    return 16;
}

}  // namespace norvale
