#pragma once
// What the views see of one device connection: a plain value, copied to the main queue.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norvale {

struct SessionSnapshot {
    using Date = std::chrono::system_clock::time_point;

    enum class Phase { connecting, awaitingApproval, connected };
    static std::string_view rawValue(Phase phase);
    // Exactly "connecting", "awaitingApproval" or "connected".
    static std::optional<Phase> phaseFromRawValue(std::string_view text);

    int64_t id = 0;
    std::string deviceID;
    std::string name = "New device";
    std::string platform;
    std::string model;
    Phase phase = Phase::connecting;
    std::string remote;
    std::optional<Date> connectedAt;
    bool streaming = false;
    std::optional<std::string> displayName;
    double fps = 0;
    std::optional<std::string> resolution;
    std::optional<std::string> quality;
    double jpegQuality = 0;
    bool viaBrowser = false;
    bool extended = false;
    bool audio = false;

    bool operator==(const SessionSnapshot&) const = default;
};

}  // namespace norvale
