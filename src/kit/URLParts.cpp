/*
 * Splits a URL into its parts and refuses text with characters a part does not allow. parse()
 * takes the scheme first, then cuts the fragment and the query off the end, then the authority off
 * the front; what is left is the path. Path, query and fragment are checked but stay
 * percent-encoded, while a host outside brackets is decoded. User info is checked and then
 * dropped. A part that fails its check makes the whole result nullopt.
 */
#include "kit/URLParts.hpp"

#include <arpa/inet.h>

#include <limits>

#include "kit/Utf8.hpp"

namespace norvale {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Needs a character that isHex accepts. Setting bit 0x20 lowercases a letter, so 'B' and 'b' both
// give 11.
int hexValue(char c) { return isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) {
    switch (c) {
        case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
            return true;
        default:
            return false;
    }
}

// Every character is unreserved, part of a well-formed percent escape, or `allowed`.
template <typename Allowed>
bool isEncodedAs(std::string_view s, Allowed allowed) {
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '%') {
            // The length test comes first to keep s[i + 2] in range: a trailing "%4" has two
            // characters left and is refused.
            if (s.size() - i < 3 || !isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
            i += 2;
        } else if (!isUnreserved(c) && !allowed(c)) {
            return false;
        }
    }
    return true;
}

bool isPChar(char c) { return isSubDelim(c) || c == ':' || c == '@'; }
bool isPathChar(char c) { return isPChar(c) || c == '/'; }
bool isQueryChar(char c) { return isPChar(c) || c == '/' || c == '?'; }
bool isUserInfoChar(char c) { return isSubDelim(c) || c == ':'; }

bool isScheme(std::string_view s) {
    if (s.empty() || !isAlpha(s[0])) return false;
    for (char c : s)
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

// "[" IPv6address [ "%25" zone ] "]"
bool isIPv6Literal(std::string_view s) {
    if (s.size() < 2 || s.front() != '[' || s.back() != ']') return false;
    std::string_view inner = s.substr(1, s.size() - 2);
    std::string_view zone;
    if (size_t pct = inner.find('%'); pct != std::string_view::npos) {
        zone = inner.substr(pct);
        inner = inner.substr(0, pct);
        // The zone still carries its "%25" here, so size 3 means an empty name: "[fe80::1%25]" is
        // refused, "[fe80::1%25eth0]" passes.
        if (!zone.starts_with("%25") || zone.size() == 3 || !isEncodedAs(zone.substr(3), [](char) { return false; }))
            return false;
    }
    // inet_pton needs a terminated string, which a view into the text is not.
    std::string address(inner);
    in6_addr parsed;
    return inet_pton(AF_INET6, address.c_str(), &parsed) == 1;
}

}  // namespace

std::optional<std::string> URLParts::percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (text.size() - i < 3 || !isHex(text[i + 1]) || !isHex(text[i + 2])) return std::nullopt;
        out.push_back(char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
        i += 2;
    }
    // Checked once all escapes are decoded, because one character may span several: "%C3%A9" is
    // valid, a lone "%C3" is not.
    if (!utf8::isValid(out)) return std::nullopt;
    return out;
}

std::optional<std::string> URLParts::formDecoded(std::string_view text) {
    std::string spaced(text);
    // Plus signs become spaces before decoding, so an escaped "%2B" still comes out as a plus.
    for (char& c : spaced)
        if (c == '+') c = ' ';
    return percentDecoded(spaced);
}

std::optional<URLParts> URLParts::parse(std::string_view text) {
    URLParts url;
    size_t colon = text.find(':');
    if (colon == std::string_view::npos || !isScheme(text.substr(0, colon))) return std::nullopt;
    url.scheme = std::string(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);

    // The fragment goes before the query because it may hold a '?' itself: in "a:b#c?d" the
    // fragment is "c?d" and there is no query.
    if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
        std::string_view fragment = rest.substr(hash + 1);
        if (!isEncodedAs(fragment, isQueryChar)) return std::nullopt;
        url.fragment = std::string(fragment);
        rest = rest.substr(0, hash);
    }
    if (size_t question = rest.find('?'); question != std::string_view::npos) {
        std::string_view query = rest.substr(question + 1);
        if (!isEncodedAs(query, isQueryChar)) return std::nullopt;
        url.query = std::string(query);
        rest = rest.substr(0, question);
    }

    // Without "//" host and port stay unset and the rest is path: "mailto:a@b" gives the path
    // "a@b".
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        size_t slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);

        // Splitting at the last '@' leaves an earlier one in the user info, where the check
        // refuses it.
        if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
            if (!isEncodedAs(authority.substr(0, at), isUserInfoChar)) return std::nullopt;
            authority.remove_prefix(at + 1);
        }
        std::string_view host = authority;
        std::optional<std::string_view> port;
        if (authority.starts_with('[')) {
            size_t close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            host = authority.substr(0, close + 1);
            std::string_view after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after[0] != ':') return std::nullopt;
                port = after.substr(1);
            }
            if (!isIPv6Literal(host)) return std::nullopt;
            url.host = std::string(host);
        } else {
            // The first colon splits, so a second one falls into the port and fails the digit
            // test, as in "a:1:2".
            if (size_t c = authority.find(':'); c != std::string_view::npos) {
                host = authority.substr(0, c);
                port = authority.substr(c + 1);
            }
            if (!isEncodedAs(host, isSubDelim)) return std::nullopt;
            url.host = percentDecoded(host);
            if (!url.host) return std::nullopt;
        }
        if (port) {
            uint64_t value = 0;
            for (char c : *port) {
                if (!isDigit(c)) return std::nullopt;
                const uint64_t digit = uint64_t(c - '0');
                constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
                // Saturates at kMax instead of wrapping, so an overlong number cannot turn into a
                // small port.
                value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
            }
            if (!port->empty()) url.port = value;
        }
    }
    if (!isEncodedAs(rest, isPathChar)) return std::nullopt;
    url.path = std::string(rest);
    return url;
}

}  // namespace norvale
