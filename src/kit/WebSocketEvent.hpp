/*
 * Carries one parsed WebSocket occurrence from the parser to its consumer as a plain value, where
 * `kind` tells which of the other fields mean something.
 */
#pragma once
// What a WebSocket parser yields: a whole binary message, a ping, a pong or the peer's close.
#include <cstdint>
#include <ostream>
#include <string>

#include "kit/Bytes.hpp"

namespace norvale {

struct WebSocketEvent {
    enum class Kind { message, ping, pong, close };

    // The factories below leave the fields a kind does not use empty or zero, so the memberwise
    // comparison never differs over leftovers.
    Kind kind = Kind::message;
    Bytes payload;       // message, ping, pong
    uint16_t code = 0;   // close
    std::string reason;  // close

    static WebSocketEvent message(Bytes payload) { return {Kind::message, std::move(payload), 0, {}}; }
    static WebSocketEvent ping(Bytes payload) { return {Kind::ping, std::move(payload), 0, {}}; }
    static WebSocketEvent pong(Bytes payload) { return {Kind::pong, std::move(payload), 0, {}}; }
    static WebSocketEvent close(uint16_t code, std::string reason) { return {Kind::close, {}, code, std::move(reason)}; }

    bool operator==(const WebSocketEvent&) const = default;
};

// Payloads are shown by size only, which keeps large binary messages out of the output; a close
// shows its code and reason.
inline std::ostream& operator<<(std::ostream& os, const WebSocketEvent& e) {
    switch (e.kind) {
        case WebSocketEvent::Kind::message: return os << "message(" << e.payload.size() << " bytes)";
        case WebSocketEvent::Kind::ping: return os << "ping(" << e.payload.size() << " bytes)";
        case WebSocketEvent::Kind::pong: return os << "pong(" << e.payload.size() << " bytes)";
        case WebSocketEvent::Kind::close: return os << "close(" << e.code << ", \"" << e.reason << "\")";
    }
    // Reached only if `kind` holds none of the declared values; nothing is printed then.
    return os;
}

}  // namespace norvale
