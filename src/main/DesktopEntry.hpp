#pragma once
// The desktop application: the host with its tray icon, panel and windows on the X display. The
// program's entry calls it once it holds the state folder.
//
// Main thread; returns the exit status when the application has quit.
#include <filesystem>

#include "config/AppConfig.hpp"

namespace norvale {

// Runs until Quit, SIGTERM or SIGINT stops the host in order. The caller has blocked SIGTERM and
// SIGINT in every thread, as for the headless host. `stateFolder` is the folder whose lock the
// caller holds; a second launch for it reaches this application through its local socket.
int runDesktopApplication(const AppConfig& config, const std::filesystem::path& stateFolder, int argc, char** argv);

}  // namespace norvale
