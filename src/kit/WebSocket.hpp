#pragma once
// The WebSocket road for browsers: binary messages only, the upgrade handshake texts of both
// sides, and frame encoding. Pure functions; only the mask and the key draw random bytes.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kit/Bytes.hpp"
#include "kit/HTTPHead.hpp"
#include "kit/Norvale.hpp"

namespace norvale {

struct WebSocket {
    static constexpr std::string_view path = Norvale::webSocketPath;
    static constexpr std::string_view guid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    static constexpr std::string_view version = "13";

    enum class Opcode : uint8_t { continuation = 0, text = 1, binary = 2, close = 8, ping = 9, pong = 10 };
    static std::optional<Opcode> opcode(uint8_t raw);
    static bool isControl(Opcode op) { return op == Opcode::close || op == Opcode::ping || op == Opcode::pong; }

    // A server reads masked frames and sends unmasked ones; a client the other way round.
    enum class Role { server, client };

    struct CloseCode {
        static constexpr uint16_t normal = 1000;
        static constexpr uint16_t protocolError = 1002;
        static constexpr uint16_t unsupportedData = 1003;
        static constexpr uint16_t noStatus = 1005;
        static constexpr uint16_t tooBig = 1009;
        // Whether a code may be put on the wire in a close frame.
        static bool isSendable(uint16_t code);
    };

    using Mask = std::array<uint8_t, 4>;

    static Mask makeMask();
    // 24 characters: standard Base64 of 16 random bytes.
    static std::string makeKey();

    static Bytes encodeFrame(Opcode opcode, ByteView payload, bool fin = true, std::optional<Mask> mask = std::nullopt);
    // The header alone, for a sender that appends a payload of `length` bytes behind it and then
    // masks that payload in place with the same mask.
    static constexpr size_t maxFrameHeaderLength = 14;
    static void putFrameHeader(Bytes& out, Opcode opcode, uint64_t length, bool fin, const std::optional<Mask>& mask);
    static void applyMask(std::span<uint8_t> payload, const Mask& mask);
    // Code and reason, the reason cut to 123 bytes so that the payload fits a control frame.
    static Bytes closePayload(uint16_t code, std::string_view reason);

    static Bytes clientRequest(std::string_view host, std::string_view path, std::string_view key,
                               std::optional<std::string_view> origin = std::nullopt);
    static std::string acceptKey(std::string_view key);
    static bool isValidKey(std::string_view key);
    static Bytes switchingProtocolsResponse(std::string_view key);
    static bool isValidUpgradeResponse(const HTTPHead& head, std::string_view key);
};

}  // namespace norvale
