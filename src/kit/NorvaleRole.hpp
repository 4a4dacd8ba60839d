#pragma once
// The two ends of a connection. The raw value is the "role" of each hello and the suffix of the proofs.
#include <optional>
#include <string_view>

namespace norvale {

enum class NorvaleRole { client, host };

constexpr std::string_view rawValue(NorvaleRole role) {
    return role == NorvaleRole::client ? "client" : "host";
}

// Exact match only: "Host" is no role.
constexpr std::optional<NorvaleRole> norvaleRole(std::string_view raw) {
    if (raw == "client") return NorvaleRole::client;
    if (raw == "host") return NorvaleRole::host;
    return std::nullopt;
}

}  // namespace norvale
