#pragma once
// What the executable checks before the host starts: the files the command line names that the
// run cannot do without. A wrong path would otherwise only show later as a host that streams
// nothing or never writes its link. Runs on the main thread before any service exists.
#include <optional>
#include <string>

#include "config/AppConfig.hpp"

namespace norvale::StartupChecks {

// The first problem, as one line that names the flag and the path; absent when there is none.
std::optional<std::string> problem(const AppConfig& config);

}  // namespace norvale::StartupChecks
