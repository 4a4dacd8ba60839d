/*
 * Writes and reads the pairing link whose fragment carries version, host id and secret as
 * form-encoded pairs. string builds it from origin, the web path and the fragment. parse goes the
 * other way and gives nothing when the scheme, host, fragment, id or secret does not hold up,
 * whereas a version or port that is absent gets a default.
 */
#include "kit/BrowserPairURL.hpp"

#include <map>

#include "kit/AddressText.hpp"
#include "kit/Ascii.hpp"
#include "kit/LinkText.hpp"
#include "kit/PairURL.hpp"
#include "kit/URLParts.hpp"

namespace norvale {

std::string BrowserPairURL::origin(std::string_view address, uint16_t port) {
    return "http://" + addresstext::withPort(address, port);
}

// Percent-encodes by byte, so a non-ASCII character becomes one escape per UTF-8 byte. "a b/é"
// becomes "a+b%2F%C3%A9".
std::string BrowserPairURL::formEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
            c == '.' || c == '_') {
            out.push_back(char(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::string BrowserPairURL::string() const {
    std::string out = origin();
    out += Norvale::webPath;
    out += "#v=" + std::to_string(version);
    out += "&id=" + formEncode(hostID);
    out += "&s=" + formEncode(base64URLEncodedString(secret));
    return out;
}

std::optional<BrowserPairURL> BrowserPairURL::parse(std::string_view text) {
    auto url = URLParts::parse(linktext::trimmed(text));
    if (!url) return std::nullopt;
    std::string scheme = ascii::lowered(url->scheme);
    if (scheme != "http" && scheme != "https") return std::nullopt;
    if (!url->host || url->host->empty() || !url->fragment) return std::nullopt;

    BrowserPairURL link;
    // The address is kept without brackets; origin puts them back around an IPv6 address.
    link.address = *url->host;
    if (link.address.size() >= 2 && link.address.front() == '[' && link.address.back() == ']')
        link.address = link.address.substr(1, link.address.size() - 2);

    // Every piece must read, even one whose key means nothing to us; the first value of a key counts.
    std::map<std::string, std::string, std::less<>> pairs;
    for (const auto& item : linktext::queryItems(*url->fragment)) {
        auto key = URLParts::formDecoded(item.name);
        auto value = URLParts::formDecoded(item.value.value_or(""));
        if (!key || !value) return std::nullopt;
        // try_emplace leaves an existing entry alone, which is what makes the first value of a
        // repeated key win.
        pairs.try_emplace(std::move(*key), std::move(*value));
    }

    auto id = pairs.find("id");
    if (id == pairs.end() || id->second.empty()) return std::nullopt;
    link.hostID = id->second;

    auto secretText = pairs.find("s");
    if (secretText == pairs.end()) return std::nullopt;
    auto secret = bytesFromBase64URL(secretText->second);
    // The secret must be exactly 32 bytes once decoded; any other length refuses the whole link.
    if (!secret || secret->size() != 32) return std::nullopt;
    link.secret = std::move(*secret);

    auto versionText = pairs.find("v");
    std::optional<int64_t> version;
    if (versionText != pairs.end()) version = linktext::signedDecimal(versionText->second);
    // A version that is absent or does not read as a number counts as 1, so it never refuses a
    // link.
    link.version = version.value_or(1);

    // Without a port in the link the scheme decides: 443 for https, 80 for http.
    if (url->port)
        link.port = *url->port > 65535 ? 80 : uint16_t(*url->port);
    else
        link.port = scheme == "https" ? 443 : 80;
    return link;
}

}  // namespace norvale
