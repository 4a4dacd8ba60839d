#pragma once
// The constants that both ends of the wire protocol share.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace norvale {

struct Norvale {
    Norvale() = delete;

    // Carried as "v" in both hellos and in pairing links; the host refuses any other.
    static constexpr int protocolVersion = 1;
    static constexpr uint16_t defaultPort = 47800;
    static constexpr std::string_view serviceType = "_norvale._tcp";
    // Largest frame payload a receiver accepts, and the largest WebSocket message.
    static constexpr size_t maxFrameLength = 16777216;
    static constexpr int maxSessions = 4;
    static constexpr uint16_t defaultWebPort = 47880;
    static constexpr std::string_view webPath = "/connect/";
    static constexpr std::string_view webSocketPath = "/ws";
    // Announced as "sas" in the server hello: the host accepts a committed 6-digit code.
    static constexpr int committedSASVersion = 2;
    static constexpr size_t sasRevealLength = 32;
};

}  // namespace norvale
