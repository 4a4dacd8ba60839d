#pragma once
// Small text rules that both pairing-link readers share.
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace norvale::linktext {

// Scanned or pasted links often come with surrounding blanks or line breaks.
inline std::string_view trimmed(std::string_view s) {
    constexpr std::string_view space = " \t\n\r\v\f";
    size_t first = s.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

// A decimal number with an optional sign and nothing else; absent when it does not fit.
inline std::optional<int64_t> signedDecimal(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    // Accumulate negatively so that the most negative value fits too.
    int64_t value = 0;
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        int digit = c - '0';
        if (value < (kMin + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == kMin) return std::nullopt;
        value = -value;
    }
    return value;
}

struct QueryItem {
    std::string_view name;
    std::optional<std::string_view> value;  // absent when the item has no "="
};

// The "&"-separated items of a query or fragment, still encoded; empty items are skipped.
inline std::vector<QueryItem> queryItems(std::string_view query) {
    std::vector<QueryItem> items;
    size_t start = 0;
    while (start <= query.size()) {
        size_t amp = query.find('&', start);
        std::string_view piece = query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
        if (!piece.empty()) {
            size_t eq = piece.find('=');
            if (eq == std::string_view::npos)
                items.push_back({piece, std::nullopt});
            else
                items.push_back({piece.substr(0, eq), piece.substr(eq + 1)});
        }
        if (amp == std::string_view::npos) break;
        start = amp + 1;
    }
    return items;
}

}  // namespace norvale::linktext
