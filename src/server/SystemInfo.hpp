#pragma once
// The three facts about this computer that the host tells devices: its name, its hardware model and
// its system. Read afresh at each call; nothing is cached.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace norvale::SystemInfo {

// The pretty host name (systemd's machine-info), else the host name, else "Linux".
std::string computerName();
// The firmware's product name, else "PC".
std::string hardwareModel();
// The distribution's pretty name from os-release, else its name and version, else "Linux".
std::string osDescription();
// The text of os-release (/etc, else /usr/lib), absent when neither can be read.
std::optional<std::string> osRelease();

// The same rules over the contents of the system files, each absent when it could not be read.
std::string computerNameFrom(const std::optional<std::string>& machineInfo, const std::optional<std::string>& hostName);
std::string hardwareModelFrom(const std::optional<std::string>& productName);
std::string osDescriptionFrom(const std::optional<std::string>& osRelease);

// The KEY=value lines of os-release and machine-info: comments skipped, quotes removed, backslash
// escapes resolved. A later assignment of a key wins.
std::map<std::string, std::string> parseAssignments(std::string_view text);

}  // namespace norvale::SystemInfo
