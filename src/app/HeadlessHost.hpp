#pragma once
// The host's face without views: the runtime started on an Asio main queue that runs until SIGTERM or
// SIGINT, then the orderly stop, and the process ends.
#include "config/AppConfig.hpp"

namespace norvale {

class HeadlessHost {
public:
    // Runs the host until SIGTERM or SIGINT and returns the exit status. The caller has blocked both
    // signals in every thread (StopSignals) before any thread starts, so they wait for the main queue.
    static int run(AppConfig config);
};

}  // namespace norvale
