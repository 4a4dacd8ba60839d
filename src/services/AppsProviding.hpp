#pragma once
// The running-applications service: lists the desktop's applications for a device and activates,
// hides or quits one of them. Called on the main queue only; `perform` completes there too.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "services/AppCommand.hpp"
#include "kit/Messages.hpp"

namespace norvale {

class AppsProviding {
public:
    virtual ~AppsProviding() = default;
    virtual std::vector<AppInfo> runningApps() = 0;
    // `completion` runs exactly once, on the main queue.
    virtual void perform(AppCommand command, int32_t pid, std::function<void(AppCommandResult)> completion) = 0;
};

}  // namespace norvale
