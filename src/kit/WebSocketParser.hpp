#pragma once
// Turns one connection's received bytes into WebSocket events. The first protocol failure is kept
// for good: every later push throws it again.
#include <cstdint>
#include <optional>
#include <vector>

#include "kit/Bytes.hpp"
#include "kit/WebSocket.hpp"
#include "kit/WebSocketError.hpp"
#include "kit/WebSocketEvent.hpp"

namespace norvale {

class WebSocketParser {
public:
    // `maxMessage` bounds both a single frame's payload and a reassembled message.
    WebSocketParser(WebSocket::Role role, uint64_t maxMessage) : role_(role), maxMessage_(maxMessage) {}

    // The events completed by these bytes, in order. Throws WebSocketError; nothing decoded in the
    // failing push is returned.
    std::vector<WebSocketEvent> push(ByteView bytes);

    WebSocket::Role role() const { return role_; }
    uint64_t maxMessage() const { return maxMessage_; }
    const std::optional<WebSocketError>& failure() const { return failure_; }
    // Received bytes not yet consumed: at most the start of one incomplete frame.
    size_t bufferedByteCount() const { return buffer_.size(); }

private:
    struct Frame {
        bool fin;
        WebSocket::Opcode opcode;
        Bytes payload;  // unmasked
    };
    struct Decoded {
        Frame frame;
        size_t end;  // buffer offset just past the frame
    };

    std::optional<Decoded> nextFrame(size_t offset) const;
    std::optional<WebSocketEvent> handle(Frame frame);

    WebSocket::Role role_;
    uint64_t maxMessage_;
    Bytes buffer_;
    std::optional<Bytes> fragments_;
    std::optional<WebSocketError> failure_;
};

}  // namespace norvale
