#pragma once
// The whole server as the views see it, published after every change; compared field by field so
// the application model can skip a repeat.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/SessionSnapshot.hpp"

namespace norvale {

struct ServerSnapshot {
    using Date = std::chrono::system_clock::time_point;

    bool listening = false;
    std::optional<uint16_t> port;
    std::optional<std::string> error;
    bool bonjour = false;
    std::vector<SessionSnapshot> sessions;  // by ascending id
    std::string pairURL;
    std::vector<std::string> addresses;
    Date qrExpiresAt{};
    bool webListening = false;
    std::optional<uint16_t> webPort;
    std::optional<std::string> webError;
    std::string browserAddress;
    std::string browserPairURL;

    bool operator==(const ServerSnapshot&) const = default;

    // Not listening, nothing advertised, no sessions, empty links, the QR expiring `now`.
    static ServerSnapshot empty(Date now = std::chrono::system_clock::now());

    // The signed-in sessions, in the order of `sessions`.
    std::vector<SessionSnapshot> authenticated() const;
    // The copy that goes to the views: without the sessions still saying hello or signing in. No
    // view shows them, and a flood of connections that never sign in would otherwise change the
    // views' state with each one that opens or closes.
    ServerSnapshot forViews() const;
};

}  // namespace norvale
