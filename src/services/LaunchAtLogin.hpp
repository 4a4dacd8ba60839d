#pragma once
// The login item: an XDG autostart entry that starts the host when the user logs in, the way it
// runs now. A host on an isolated state folder (--state-dir) has an entry of its own that starts it
// on that folder with the ports it listens on, so that turning it on or off never touches the entry
// of the default host.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvale {

struct AppConfig;

class LaunchAtLogin {
public:
    // An isolated host: its state folder, and the listening options it runs with (--port,
    // --web-port, --no-web), so that the host started at login listens where this one does.
    struct Isolated {
        Isolated(std::filesystem::path folder, std::vector<std::string> options = {})
            : folder(std::move(folder)), options(std::move(options)) {}
        std::filesystem::path folder;
        std::vector<std::string> options;  // after "--state-dir FOLDER"
    };
    // The host the entry starts: the default one (no value), or an isolated one.
    using StateFolder = std::optional<Isolated>;

    // The host a launch configuration runs. The default host gets no options: its port is its stored
    // preference, which the General page edits, and a flag fixed in its entry would override it.
    static StateFolder hostOf(const AppConfig& config);

    // Writes (on) or removes (off) the autostart entry; false, logged, when that fails.
    static bool set(bool on, const StateFolder& isolated = std::nullopt);
    // Whether the entry exists and is not hidden (a "Hidden=true" in its [Desktop Entry] group turns
    // it off, as the desktop's session starter reads it).
    static bool isEnabled(const StateFolder& isolated = std::nullopt);
    static bool isEnabledEntry(std::string_view entryText);
    // $XDG_CONFIG_HOME/autostart (~/.config/autostart when unset).
    static std::filesystem::path autostartDirectory();
    // app.norvale.mac.desktop for the default host; an isolated folder's entry is named after a hash
    // of its path (one entry per folder, whatever its options).
    static std::filesystem::path entryPath(const StateFolder& isolated = std::nullopt);
    // The entry that starts `executable` (with --state-dir, the folder and its options when
    // isolated), each argument quoted as desktop entries require.
    static std::string desktopEntry(const std::string& executable, const StateFolder& isolated = std::nullopt);
};

}  // namespace norvale
