#pragma once
// The login item: an XDG autostart entry that starts the host when the user logs in.
#include <filesystem>
#include <string>

namespace norvale {

class LaunchAtLogin {
public:
    // Writes (on) or removes (off) the autostart entry; false, logged, when that fails.
    static bool set(bool on);
    // $XDG_CONFIG_HOME/autostart (~/.config/autostart when unset).
    static std::filesystem::path autostartDirectory();
    static std::filesystem::path entryPath();
    // The entry that starts `executable`, quoted as desktop entries require.
    static std::string desktopEntry(const std::string& executable);
};

}  // namespace norvale
