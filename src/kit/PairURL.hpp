#pragma once
// The app pairing link that a phone or tablet scans from the QR code:
// norvale://pair?v=…&id=…&n=…&h=…&p=…&s=… with the secret in base64url.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Bytes.hpp"
#include "kit/Norvale.hpp"
#include "kit/URLParts.hpp"

namespace norvale {

// base64url without padding, as links carry byte strings. Reading also takes the padded form.
std::string base64URLEncodedString(ByteView bytes);
std::optional<Bytes> bytesFromBase64URL(std::string_view text);

struct PairURL {
    int64_t version = Norvale::protocolVersion;
    std::string hostID;
    std::string name;
    std::vector<std::string> addresses;  // best first
    uint16_t port = Norvale::defaultPort;
    Bytes secret;                        // 32 bytes

    std::string url() const;

    // Absent when the link is not one of ours or lacks a readable id or a 32-byte secret; other
    // missing or unreadable items take their defaults. The version is not judged here.
    static std::optional<PairURL> fromURL(const URLParts& url);
    static std::optional<PairURL> parse(std::string_view text);

    bool operator==(const PairURL&) const = default;
};

}  // namespace norvale
