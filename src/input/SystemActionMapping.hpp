#pragma once
// What each desktop action and media key becomes on this desktop. The overview, window, launcher,
// search and notification actions are key chords of the desktop's own shortcuts, which the user
// may change in the "actionChords" setting; the others have fixed system means.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "input/SynthEvent.hpp"

namespace norvale {

class SettingsBackend;

struct ActionChords {
    // Chord texts such as "Super+A": "+"-separated key names, where Super, Ctrl (Control), Alt,
    // Shift and AltGr name the left modifier keys and anything else is an X keysym name.
    // An empty text leaves the action unbound.
    std::map<HostAction, std::string> chords;

    static ActionChords defaults();
    // The defaults, overridden by the string values of a JSON object keyed by action name. An
    // unknown name, a value that is not a text and a chord that does not parse (a missing key
    // name, a name that is no X keysym) are each logged as a warning naming them and leave the
    // default in place.
    static ActionChords from(const nlohmann::json& object);
    static ActionChords fromSettings(SettingsBackend& settings);
    static constexpr const char* settingsKey = "actionChords";

    // The keysym names of an action's chord; empty when it is unbound.
    std::vector<std::string> keys(HostAction action) const;
};

struct SystemActionMapping {
    static std::vector<SynthEvent> events(HostAction action, const ActionChords& chords);
};

struct MediaKeys {
    // The media-key type of the system-defined event for a key.
    static int32_t keyType(MediaKey key);
};

}  // namespace norvale
