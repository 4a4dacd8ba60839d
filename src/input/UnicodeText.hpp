#pragma once
// The few Unicode operations input needs, on UTF-8 text: user-perceived characters (grapheme
// clusters), code points, UTF-16 lengths and simple lower-casing.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace norvale::unicode {

std::vector<std::string> graphemes(std::string_view text);
std::vector<char32_t> codePoints(std::string_view text);
std::string encode(char32_t codePoint);
size_t utf16Length(std::string_view text);
std::string lowercased(std::string_view text);

}  // namespace norvale::unicode
