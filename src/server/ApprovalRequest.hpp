#pragma once
// A new device waiting for the user to compare its code and decide.
#include <chrono>
#include <cstdint>
#include <string>

namespace norvale {

struct ApprovalRequest {
    using Date = std::chrono::system_clock::time_point;

    int64_t id = 0;
    std::string deviceName = "Unknown device";
    std::string platform;
    std::string model;
    std::string sas;  // "123 456"
    Date deadline{};
    double timeout = 60;
    // The device did not commit to its code, so it shows the legacy, weaker code: warn the user.
    bool outdatedApp = false;

    bool operator==(const ApprovalRequest&) const = default;
};

}  // namespace norvale
