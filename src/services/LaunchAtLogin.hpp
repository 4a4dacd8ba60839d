#pragma once
// The login item: an XDG autostart entry that starts the host when the user logs in, the way it
// runs now. A host on an isolated state folder (--state-dir) has an entry of its own that starts it
// on that folder, so that turning it on or off never touches the entry of the default host.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace norvale {

class LaunchAtLogin {
public:
    // The host the entry starts: the default one, or the one of an isolated state folder.
    using StateFolder = std::optional<std::filesystem::path>;

    // Writes (on) or removes (off) the autostart entry; false, logged, when that fails.
    static bool set(bool on, const StateFolder& isolated = std::nullopt);
    // Whether the entry exists and is not hidden (a "Hidden=true" in its [Desktop Entry] group turns
    // it off, as the desktop's session starter reads it).
    static bool isEnabled(const StateFolder& isolated = std::nullopt);
    static bool isEnabledEntry(std::string_view entryText);
    // $XDG_CONFIG_HOME/autostart (~/.config/autostart when unset).
    static std::filesystem::path autostartDirectory();
    // app.norvale.mac.desktop for the default host; an isolated folder's entry is named after a hash
    // of its path.
    static std::filesystem::path entryPath(const StateFolder& isolated = std::nullopt);
    // The entry that starts `executable` (with --state-dir and the folder when isolated), quoted as
    // desktop entries require.
    static std::string desktopEntry(const std::string& executable, const StateFolder& isolated = std::nullopt);
};

}  // namespace norvale
