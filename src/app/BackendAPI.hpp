#pragma once
// Where the back end lives: the --api-url of this run when given, else the address this build was
// made with. Shared by the support client and the update check; plain values, any thread.
#include <string>
#include <string_view>

#include "config/AppConfig.hpp"

namespace norvale::BackendAPI {

// The build's base address: an https URL naming the back end's host, without a path.
std::string_view defaultBaseURL();
std::string baseURL(const AppConfig& config = AppConfig::current());
// `base` with `path` ("/api/support") appended after exactly one slash.
std::string endpoint(std::string_view base, std::string_view path);

}  // namespace norvale::BackendAPI
