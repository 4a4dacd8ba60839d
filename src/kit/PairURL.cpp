/*
 * Writes and reads the pairing link. url() joins the addresses with commas, escapes each text item
 * and carries the secret as base64url; fromURL() undoes this item by item, and parse() puts
 * trimming and URL splitting in front of it. Reading is strict about the scheme, the host, the id
 * and the secret, and falls back to defaults for the rest, so a link without a port or a name
 * still yields a result.
 */
#include "kit/PairURL.hpp"

#include "kit/Base64.hpp"
#include "kit/LinkText.hpp"

namespace norvale {
namespace {

// Everything but the unreserved characters is escaped, except "," and ":", which address lists
// are full of and which read back unchanged; "+", "&", "=", "#" and "%" are always escaped.
std::string queryEncoded(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes are taken as unsigned so that the shift below gives an index from 0 to 15 for
    // non-ASCII text too: the byte 0xC3 becomes "%C3".
    for (unsigned char c : text) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_' || c == '~' || c == ',' || c == ':';
        if (keep) {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

}  // namespace

std::string base64URLEncodedString(ByteView bytes) { return base64::encodeURL(bytes); }

std::optional<Bytes> bytesFromBase64URL(std::string_view text) {
    std::string standard(text);
    // Maps the two URL-safe characters back to the standard alphabet and restores the padding that
    // links leave out. A 32-byte secret arrives as 43 characters and gets one "=" to reach 44.
    for (char& c : standard) {
        if (c == '-') c = '+';
        else if (c == '_') c = '/';
    }
    while (standard.size() % 4 != 0) standard.push_back('=');
    return base64::decode(standard);
}

std::string PairURL::url() const {
    std::string joined;
    for (size_t i = 0; i < addresses.size(); ++i) {
        // fromURL() splits at commas, so an address must not contain one itself.
        if (i) joined += ',';
        joined += addresses[i];
    }
    std::string out = "norvale://pair?v=" + std::to_string(version);
    out += "&id=" + queryEncoded(hostID);
    out += "&n=" + queryEncoded(name);
    out += "&h=" + queryEncoded(joined);
    out += "&p=" + std::to_string(port);
    out += "&s=" + queryEncoded(base64URLEncodedString(secret));
    return out;
}

std::optional<PairURL> PairURL::fromURL(const URLParts& url) {
    if (url.scheme != "norvale" || url.host != "pair" || !url.query) return std::nullopt;
    const auto items = linktext::queryItems(*url.query);
    if (items.empty()) return std::nullopt;

    // The first item of each name counts, even when its value is missing or unreadable.
    auto read = [&](std::string_view key) -> std::optional<std::string> {
        for (const auto& item : items) {
            if (URLParts::percentDecoded(item.name) != key) continue;
            if (!item.value) return std::nullopt;
            return URLParts::formDecoded(*item.value);
        }
        return std::nullopt;
    };

    PairURL link;
    auto id = read("id");
    if (!id) return std::nullopt;
    link.hostID = std::move(*id);

    auto secretText = read("s");
    if (!secretText) return std::nullopt;
    auto secret = bytesFromBase64URL(*secretText);
    // The length is checked after decoding, so text that is valid base64url but gives 31 or 33
    // bytes refuses the whole link.
    if (!secret || secret->size() != 32) return std::nullopt;
    link.secret = std::move(*secret);

    auto versionText = read("v");
    auto version = versionText ? linktext::signedDecimal(*versionText) : std::nullopt;
    // A missing or unreadable version counts as 1, not as the protocolVersion that a new PairURL
    // starts with.
    link.version = version.value_or(1);

    link.name = read("n").value_or("computer");

    const std::string hosts = read("h").value_or("");
    size_t start = 0;
    // Empty pieces are dropped: "a,,b," gives "a" and "b", and an empty text gives no addresses.
    // After a trailing comma start equals the size, where substr() is still valid and returns an
    // empty piece that ends the loop.
    while (start <= hosts.size()) {
        size_t comma = hosts.find(',', start);
        std::string piece = hosts.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!piece.empty()) link.addresses.push_back(std::move(piece));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }

    link.port = Norvale::defaultPort;
    if (auto portText = read("p")) {
        std::string_view digits = *portText;
        if (digits.starts_with('+')) digits.remove_prefix(1);
        // At most one leading "+" is taken off and a digit must follow, so "-5" and "++80" keep
        // the default port. As no minus sign gets through, only the upper bound needs checking:
        // "70000" keeps the default too.
        if (!digits.empty() && digits[0] >= '0' && digits[0] <= '9') {
            auto port = linktext::signedDecimal(digits);
            if (port && *port <= 65535) link.port = uint16_t(*port);
        }
    }
    return link;
}

std::optional<PairURL> PairURL::parse(std::string_view text) {
    // Surrounding blanks are trimmed first, since pasted or scanned text may carry them.
    auto url = URLParts::parse(linktext::trimmed(text));
    if (!url) return std::nullopt;
    return fromURL(*url);
}

}  // namespace norvale
