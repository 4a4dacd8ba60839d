#pragma once
// A small splitter for the absolute URLs that pairing links use: scheme, authority (host with an
// optional bracketed IPv6 literal and port), path, query and fragment. It refuses what a strict URL
// parser refuses: blanks, control and non-ASCII characters, characters not allowed in their part,
// and any "%" not followed by two hexadecimal digits. Components stay percent-encoded except the host.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norvale {

struct URLParts {
    // The longest link the host hands to a desktop handler or accepts from the back end: a longer one
    // would not even start the handler (E2BIG), and every log line naming it would carry it whole.
    static constexpr size_t maxLinkBytes = 2048;

    std::string scheme;                   // as written, letter case kept
    std::optional<std::string> host;      // absent without "//"; an IPv6 literal keeps its brackets
    std::optional<uint64_t> port;         // absent when none or empty; saturates instead of overflowing
    std::string path;
    std::optional<std::string> query;     // without the "?"
    std::optional<std::string> fragment;  // without the "#"

    static std::optional<URLParts> parse(std::string_view text);

    // Removes percent-encoding; absent on a malformed "%" sequence or when the bytes are not UTF-8.
    static std::optional<std::string> percentDecoded(std::string_view text);
    // How form-style values read: "+" stands for a blank, then the percent-encoding is removed.
    static std::optional<std::string> formDecoded(std::string_view text);

    bool operator==(const URLParts&) const = default;
};

}  // namespace norvale
