#pragma once
// Where the views send the user to grant what the host needs: the desktop's help and settings pages,
// opened with the desktop's URL handler (see linux/desktop/UrlOpener).
#include <string>
#include <string_view>

#include "services/LaunchAtLogin.hpp"

namespace norvale::SystemSettingsLinks {

// Input injection and screen reading on X11 come with access to the display; these pages explain it.
inline constexpr std::string_view accessibility = "help:gnome-help/a11y";
inline constexpr std::string_view screenRecording = "help:gnome-help/privacy";
inline constexpr std::string_view localNetwork = "help:gnome-help/net-firewall-on-off";
// The folder of login items (autostart entries); it depends on $XDG_CONFIG_HOME, so it is not a constant.
inline std::string loginItems() { return "file://" + LaunchAtLogin::autostartDirectory().string(); }

}  // namespace norvale::SystemSettingsLinks
