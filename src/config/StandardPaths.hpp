#pragma once
// Where this host keeps its files for the current user, by the XDG base-directory rules.
#include <cstddef>
#include <filesystem>
#include <string_view>

namespace norvale {

struct StandardPaths {
    // The folder of this product inside the user's data and configuration folders.
    static constexpr std::string_view productFolder = "Ombrelune";

    // $XDG_DATA_HOME, or ~/.local/share when it is unset, empty or not absolute.
    static std::filesystem::path userDataHome();
    // $XDG_CONFIG_HOME, or ~/.config likewise.
    static std::filesystem::path userConfigHome();
    // The JSON file that holds the user defaults: <config home>/<product folder>/settings.json.
    static std::filesystem::path userDefaultsFile();
    // Settings are a handful of short values: a settings file near this size is none of ours, and is
    // not read.
    static constexpr size_t settingsFileMaxBytes = size_t(1) << 20;
};

}  // namespace norvale
