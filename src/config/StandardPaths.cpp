/*
 * Builds the current user's data, configuration and settings paths from environment variables,
 * with folders below the home directory as fallback. Each call reads the environment anew, and
 * nothing here creates a folder or checks that one exists.
 */
#include "config/StandardPaths.hpp"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace norvale {

namespace {

std::filesystem::path homeDirectory() {
    // An empty HOME counts as unset, so the password database is asked next.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r also returns 0 when the user has no entry, and then leaves found null. The
    // strings of entry lie in buffer, so the path is built before buffer goes.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "/";
}

std::filesystem::path xdgHome(const char* variable, const char* fallbackBelowHome) {
    // The base-directory rules say a relative value is invalid and must be ignored.
    if (const char* value = std::getenv(variable); value && *value == '/') return value;
    return homeDirectory() / fallbackBelowHome;
}

}  // namespace

std::filesystem::path StandardPaths::userDataHome() { return xdgHome("XDG_DATA_HOME", ".local/share"); }

std::filesystem::path StandardPaths::userConfigHome() { return xdgHome("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path StandardPaths::userDefaultsFile() {
    return userConfigHome() / productFolder / "settings.json";
}

}  // namespace norvale
