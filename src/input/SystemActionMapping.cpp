#include "input/SystemActionMapping.hpp"

#include "kit/Ascii.hpp"
#include "kit/Log.hpp"
#include "trust/SettingsBackend.hpp"

namespace norvale {
namespace {

const Logger logger("input");

std::string keysymName(const std::string& part) {
    static const std::map<std::string, std::string> aliases = {
        {"super", "Super_L"}, {"ctrl", "Control_L"}, {"control", "Control_L"},       {"alt", "Alt_L"},
        {"shift", "Shift_L"}, {"altgr", "ISO_Level3_Shift"},
    };
    if (auto it = aliases.find(ascii::lowered(part)); it != aliases.end()) return it->second;
    return part;
}

}  // namespace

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
    if (!object.is_object()) return result;
    for (auto& [action, chord] : result.chords) {
        auto it = object.find(std::string(wireText(action)));
        if (it != object.end() && it->is_string()) chord = it->get<std::string>();
    }
    return result;
}

ActionChords ActionChords::fromSettings(SettingsBackend& settings) {
    auto value = settings.value(settingsKey);
    return value ? from(*value) : defaults();
}

std::vector<std::string> ActionChords::keys(HostAction action) const {
    std::vector<std::string> result;
    auto it = chords.find(action);
    if (it == chords.end()) return result;
    const std::string& text = it->second;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('+', start);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(start, end - start);
        // Trim blanks so "Super + A" reads as meant.
        auto first = part.find_first_not_of(' ');
        auto last = part.find_last_not_of(' ');
        if (first != std::string::npos) result.push_back(keysymName(part.substr(first, last - first + 1)));
        start = end + 1;
    }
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
