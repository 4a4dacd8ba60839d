#pragma once
// Case folding for protocol and system names (header fields, schemes, host names, key and display
// names), which are ASCII by definition: no locale may change how they compare.
#include <algorithm>
#include <string>
#include <string_view>

namespace norvale::ascii {

constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

inline std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace norvale::ascii
