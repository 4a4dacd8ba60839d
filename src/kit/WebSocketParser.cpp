/*
 * Decodes frames from a growing buffer and turns them into events. Each push appends the new
 * bytes, then alternates between nextFrame, which checks and unmasks one complete frame without
 * changing any state, and handle, which joins fragments and makes the event. An incomplete frame
 * stays in the buffer for the next push, and an unfinished message stays in `fragments_`. Both
 * steps report violations by throwing, and push records the error before passing it on.
 */
#include "kit/WebSocketParser.hpp"

#include <string>

#include "kit/Utf8.hpp"

namespace norvale {
namespace {

WebSocketError protocolError(std::string reason) {
    return WebSocketError(WebSocket::CloseCode::protocolError, std::move(reason));
}
WebSocketError tooBig() { return WebSocketError(WebSocket::CloseCode::tooBig, "message too big"); }
WebSocketError textRefused() {
    return WebSocketError(WebSocket::CloseCode::unsupportedData, "text messages are not part of the protocol");
}

}  // namespace

std::vector<WebSocketEvent> WebSocketParser::push(ByteView bytes) {
    if (failure_) throw *failure_;
    append(buffer_, bytes);
    std::vector<WebSocketEvent> events;
    // Consumed bytes are only counted here and erased once after the loop, so many small frames in
    // one push do not shift the buffer each time.
    size_t offset = 0;
    try {
        while (auto decoded = nextFrame(offset)) {
            offset = decoded->end;
            if (auto event = handle(std::move(decoded->frame))) events.push_back(std::move(*event));
        }
    } catch (const WebSocketError& e) {
        // Stored before rethrowing, so the next push fails at its first line. The buffer is given
        // back because nothing will read it again.
        failure_ = e;
        buffer_.clear();
        buffer_.shrink_to_fit();
        throw;
    }
    buffer_.erase(buffer_.begin(), buffer_.begin() + ptrdiff_t(offset));
    return events;
}

// The checks run in a fixed order, each as soon as the bytes it needs are there, so that a bad
// header fails before its payload is waited for (or buffered).
std::optional<WebSocketParser::Decoded> WebSocketParser::nextFrame(size_t offset) const {
    const size_t available = buffer_.size() - offset;
    const uint8_t* p = buffer_.data() + offset;
    if (available < 2) return std::nullopt;

    // These three bits belong to extensions, and the handshake agrees to none.
    if (p[0] & 0x70) throw protocolError("reserved bits set");
    const uint8_t raw = p[0] & 0x0F;
    // Must come before the general lookup, which would accept a text opcode as known.
    if (raw == uint8_t(WebSocket::Opcode::text)) throw textRefused();
    auto opcode = WebSocket::opcode(raw);
    if (!opcode) throw protocolError("unknown opcode " + std::to_string(raw));
    const bool fin = p[0] & 0x80;

    const bool masked = p[1] & 0x80;
    if (role_ == WebSocket::Role::server && !masked) throw protocolError("client frames must be masked");
    if (role_ == WebSocket::Role::client && masked) throw protocolError("server frames must not be masked");

    const bool control = WebSocket::isControl(*opcode);
    const uint8_t length7 = p[1] & 0x7F;
    uint64_t length = length7;
    size_t header = 2;
    auto checkControl = [&] {
        if (control && (!fin || length > 125)) throw protocolError("bad control frame");
    };
    auto checkSize = [&] {
        if (length > maxMessage_) throw tooBig();
    };
    // Here the size is checked before the control rule, below the other way round, which decides
    // the error reported. With a limit of 1000, a ping announcing 2000 bytes fails as "message too
    // big" in the 64-bit form but as "bad control frame" in the 16-bit form.
    if (length7 == 127) {
        if (available < 10) return std::nullopt;
        length = be::read64(p + 2);
        header = 10;
        checkSize();
        checkControl();
    } else {
        if (length7 == 126) {
            if (available < 4) return std::nullopt;
            length = be::read16(p + 2);
            header = 4;
        }
        checkControl();
        checkSize();
    }

    if (masked) header += 4;
    // Written as a subtraction, which the first test keeps from wrapping, rather than as header +
    // length, which could overflow for a huge length.
    if (available < header || available - header < length) return std::nullopt;

    Frame frame{fin, *opcode, Bytes(p + header, p + header + length)};
    if (masked) {
        // The mask is the last four header bytes. A masked frame of 5 payload bytes has a header
        // of 2 + 4 = 6, so its key starts at p + 2 and the frame ends 11 bytes after `offset`.
        const uint8_t* key = p + header - 4;
        for (size_t i = 0; i < frame.payload.size(); ++i) frame.payload[i] ^= key[i & 3];
    }
    return Decoded{std::move(frame), offset + header + size_t(length)};
}

// Pings, pongs and closes leave `fragments_` alone, so they may arrive between the fragments of a
// message.
std::optional<WebSocketEvent> WebSocketParser::handle(Frame frame) {
    switch (frame.opcode) {
        case WebSocket::Opcode::binary:
            if (fragments_) throw protocolError("new message inside a fragmented one");
            if (frame.fin) return WebSocketEvent::message(std::move(frame.payload));
            // An engaged optional marks a message in progress, even when its first fragment is
            // empty.
            fragments_ = std::move(frame.payload);
            return std::nullopt;
        case WebSocket::Opcode::continuation: {
            if (!fragments_) throw protocolError("continuation without a message");
            // The first test keeps the subtraction from wrapping. With a limit of 1000 and 700
            // bytes held, 300 more are accepted (700 > 700 is false) and 301 are refused (700 >
            // 699).
            if (frame.payload.size() > maxMessage_ || fragments_->size() > maxMessage_ - frame.payload.size())
                throw tooBig();
            append(*fragments_, frame.payload);
            if (!frame.fin) return std::nullopt;
            Bytes whole = std::move(*fragments_);
            // Moving the bytes out leaves the optional engaged, so without this reset the next
            // binary frame would be refused as a new message inside a fragmented one.
            fragments_.reset();
            return WebSocketEvent::message(std::move(whole));
        }
        case WebSocket::Opcode::close: {
            if (frame.payload.size() < 2) return WebSocketEvent::close(WebSocket::CloseCode::noStatus, "");
            const uint16_t code = be::read16(frame.payload.data());
            std::string_view reason(reinterpret_cast<const char*>(frame.payload.data()) + 2, frame.payload.size() - 2);
            // `reason` points into the frame's payload, which ends with this call; cleaning makes
            // a copy and replaces invalid UTF-8.
            return WebSocketEvent::close(code, utf8::cleaned(reason));
        }
        case WebSocket::Opcode::ping: return WebSocketEvent::ping(std::move(frame.payload));
        case WebSocket::Opcode::pong: return WebSocketEvent::pong(std::move(frame.payload));
        case WebSocket::Opcode::text: throw textRefused();
    }
    return std::nullopt;
}

}  // namespace norvale
