/*
 * Resolves the back end's base address, a run's own before the build's, and joins paths to it.
 */
#include "app/BackendAPI.hpp"

#ifndef NORVALE_API_URL
#error "the build names the back end's address"
#endif

namespace norvale::BackendAPI {

std::string_view defaultBaseURL() { return NORVALE_API_URL; }

std::string baseURL(const AppConfig& config) { return config.apiURL ? *config.apiURL : std::string(defaultBaseURL()); }

std::string endpoint(std::string_view base, std::string_view path) {
    // Both sides are stripped first, so "base//" and "/api" give "base/api"; an empty path leaves
    // "base/".
    std::string url(base);
    while (!url.empty() && url.back() == '/') url.pop_back();
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    return url + "/" + std::string(path);
}

}  // namespace norvale::BackendAPI
