#pragma once
// A device that has paired with this computer. Its token lives in a secret store, never here.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace norvale {

struct TrustedDevice {
    using Date = std::chrono::system_clock::time_point;

    std::string id;        // as the device's hello gave it, case kept
    std::string name;
    std::string platform;  // "ios", "ipados", "android", "web" or another word
    std::string model;
    Date pairedAt{};
    Date lastSeen{};
    std::string pairedWith;  // "qr" or "code"

    bool operator==(const TrustedDevice&) const = default;

    // The platform as the user reads it: "iPhone", "iPad", "Android", "Browser", else the word capitalized.
    std::string platformLabel() const;
};

// Whole-second UTC internet date-time, "2025-03-01T09:30:00Z"; a finer date is cut to its second.
std::string formatDeviceDate(TrustedDevice::Date date);
// The internet date-time form without fractional seconds, "Z" or a "+hh:mm" offset; absent otherwise,
// and for a date the clock cannot hold (before 1678 or after 2261).
std::optional<TrustedDevice::Date> parseDeviceDate(std::string_view text);

// One object with a key per field. Reading requires every key with the right type and ignores others;
// it throws nlohmann::json::exception (or std::invalid_argument for a date) on anything else.
nlohmann::json toJSON(const TrustedDevice& device);
TrustedDevice trustedDeviceFromJSON(const nlohmann::json& object);

}  // namespace norvale
