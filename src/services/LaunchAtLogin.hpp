#pragma once
// The login item: an XDG autostart entry that starts the host when the user logs in.
#include <filesystem>
#include <string>
#include <string_view>

namespace norvale {

class LaunchAtLogin {
public:
    // Writes (on) or removes (off) the autostart entry; false, logged, when that fails.
    static bool set(bool on);
    // Whether the entry exists and is not hidden (a "Hidden=true" in its [Desktop Entry] group turns
    // it off, as the desktop's session starter reads it).
    static bool isEnabled();
    static bool isEnabledEntry(std::string_view entryText);
    // $XDG_CONFIG_HOME/autostart (~/.config/autostart when unset).
    static std::filesystem::path autostartDirectory();
    static std::filesystem::path entryPath();
    // The entry that starts `executable`, quoted as desktop entries require.
    static std::string desktopEntry(const std::string& executable);
};

}  // namespace norvale
