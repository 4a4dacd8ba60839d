/*
 * Builds what either side of a WebSocket connection sends: the upgrade request and its answer as
 * text, then frames as bytes. The handshake hinges on acceptKey: the server puts its result in the
 * response, and the client recomputes it from the key it sent to check that answer. Frames are
 * written header first, then payload, and the payload is masked in place only when a mask is
 * given. No state is kept between calls, so a caller holds on to its own key until the response
 * has been checked.
 */
#include "kit/WebSocket.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

#include "kit/Base64.hpp"

namespace norvale {
namespace {

void fillRandom(uint8_t* out, size_t count) {
    // The system's generator failing leaves nothing sane to send; callers cannot carry on.
    if (RAND_bytes(out, int(count)) != 1) throw std::runtime_error("random source failed");
}

void appendText(Bytes& out, std::string_view text) { append(out, view(text)); }

}  // namespace

// The cast happens only for values the enumeration declares, so 3 to 7 and 11 to 15 give no value.
std::optional<WebSocket::Opcode> WebSocket::opcode(uint8_t raw) {
    switch (raw) {
        case 0: case 1: case 2: case 8: case 9: case 10: return Opcode(raw);
        default: return std::nullopt;
    }
}

// The gaps matter: 1005, which stands for a close without a code, falls between the first two
// ranges and may be reported locally but not sent.
bool WebSocket::CloseCode::isSendable(uint16_t code) {
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

WebSocket::Mask WebSocket::makeMask() {
    Mask mask;
    fillRandom(mask.data(), mask.size());
    return mask;
}

std::string WebSocket::makeKey() {
    uint8_t raw[16];
    fillRandom(raw, sizeof raw);
    return base64::encode(ByteView(raw, sizeof raw));
}

// Appends to `out` and picks the shortest length form. A length of 125 fits the second byte, 126
// becomes the marker 126 and then 00 7E, and 65536 needs the marker 127 and eight bytes. The
// longest header is therefore 2 + 8 + 4 = 14 bytes.
void WebSocket::putFrameHeader(Bytes& out, Opcode opcode, uint64_t length, bool fin, const std::optional<Mask>& mask) {
    out.push_back(uint8_t(uint8_t(opcode) | (fin ? 0x80 : 0)));
    const uint8_t maskBit = mask ? 0x80 : 0;
    if (length <= 125) {
        out.push_back(uint8_t(maskBit | length));
    } else if (length <= 0xFFFF) {
        out.push_back(uint8_t(maskBit | 126));
        be::put16(out, uint16_t(length));
    } else {
        out.push_back(uint8_t(maskBit | 127));
        be::put64(out, length);
    }
    if (mask) out.insert(out.end(), mask->begin(), mask->end());
}

void WebSocket::applyMask(std::span<uint8_t> payload, const Mask& mask) {
    // The mask index restarts at 0 with the span, so the span must begin at the payload's first
    // byte. Applying the same mask twice restores the data.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] ^= mask[i & 3];
}

Bytes WebSocket::encodeFrame(Opcode opcode, ByteView payload, bool fin, std::optional<Mask> mask) {
    Bytes out;
    out.reserve(maxFrameHeaderLength + payload.size());
    putFrameHeader(out, opcode, payload.size(), fin, mask);
    // Taken after the header is written, so that masking leaves the header and the mask itself
    // readable.
    const size_t start = out.size();
    append(out, payload);
    if (mask) applyMask(std::span(out).subspan(start), *mask);
    return out;
}

Bytes WebSocket::closePayload(uint16_t code, std::string_view reason) {
    Bytes out;
    // The code takes two bytes, high byte first (1000 is 03 E8), which leaves 125 - 2 = 123 for
    // the reason.
    be::put16(out, code);
    // Cutting counts bytes: a close payload may not exceed 125 bytes, whatever the characters.
    appendText(out, reason.substr(0, 123));
    return out;
}

Bytes WebSocket::clientRequest(std::string_view host, std::string_view path, std::string_view key,
                               std::optional<std::string_view> origin) {
    std::string text;
    text.append("GET ").append(path).append(" HTTP/1.1\r\n");
    text.append("Host: ").append(host).append("\r\n");
    text.append("Upgrade: websocket\r\n");
    text.append("Connection: Upgrade\r\n");
    text.append("Sec-WebSocket-Key: ").append(key).append("\r\n");
    // No line end here: the optional Origin line brings its own in front, and the last append
    // closes whichever line came last and adds the blank one.
    text.append("Sec-WebSocket-Version: ").append(version);
    if (origin) text.append("\r\nOrigin: ").append(*origin);
    text.append("\r\n\r\n");
    return toBytes(text);
}

// The key is hashed as the text it arrived as, not decoded first. SHA-1 gives 20 bytes, so the
// result has 28 characters.
std::string WebSocket::acceptKey(std::string_view key) {
    std::string input(key);
    input += guid;
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha1(), nullptr) != 1)
        throw std::runtime_error("SHA-1 digest failed");
    return base64::encode(ByteView(digest, length));
}

bool WebSocket::isValidKey(std::string_view key) {
    auto raw = base64::decode(key);
    return raw && raw->size() == 16;
}

Bytes WebSocket::switchingProtocolsResponse(std::string_view key) {
    std::string text = "HTTP/1.1 101 Switching Protocols\r\n"
                       "Upgrade: websocket\r\n"
                       "Connection: Upgrade\r\n"
                       "Sec-WebSocket-Accept: ";
    text += acceptKey(key);
    text += "\r\n\r\n";
    return toBytes(text);
}

bool WebSocket::isValidUpgradeResponse(const HTTPHead& head, std::string_view key) {
    // The size is tested first because the next two conditions index into `parts`.
    if (head.parts.size() < 2 || !head.parts[0].starts_with("HTTP/1.") || head.parts[1] != "101") return false;
    if (!head.hasToken("Upgrade", "websocket") || !head.hasToken("Connection", "upgrade")) return false;
    auto accept = head["Sec-WebSocket-Accept"];
    if (!accept || *accept != acceptKey(key)) return false;
    // Nothing was offered, so an answer that agrees to an extension or subprotocol is refused.
    return !head["Sec-WebSocket-Extensions"] && !head["Sec-WebSocket-Protocol"];
}

}  // namespace norvale
