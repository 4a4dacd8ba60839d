#pragma once
// The host run without views: builds and starts the services on the main queue, runs that queue
// until SIGTERM or SIGINT, then stops the host server in order and lets the process end.
#include <cstdint>

#include "config/AppConfig.hpp"

namespace norvale {

class HeadlessHost {
public:
    // The stored-port rule: with the default port and no state directory of its own, a stored
    // preferred port inside 1024...65535 replaces the configured one; otherwise nothing changes.
    static AppConfig withStoredPort(AppConfig config, std::int64_t storedPreferredPort);
    // The same, reading "preferredPort" from the user's defaults when the rule applies.
    static AppConfig applyStoredPortRule(AppConfig config);

    // The one info line that says the host has started, with its version.
    static void logStarted(const AppConfig& config);

    // Runs the host until SIGTERM or SIGINT and returns the exit status. The caller has blocked
    // both signals in every thread (before any thread starts), so they wait for the main queue.
    static int run(AppConfig config);
};

}  // namespace norvale
