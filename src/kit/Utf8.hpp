#pragma once
// UTF-8 validation and lossy cleaning: text from the system (host names, window titles, clipboard
// bytes) may hold stray bytes, and one of them must never spoil a whole message.
#include <string>
#include <string_view>

namespace norvale::utf8 {

bool isValid(std::string_view text);
// Each maximal invalid subsequence becomes U+FFFD, as the Unicode standard recommends.
std::string cleaned(std::string_view text);
// At most `maxChars` code points of valid UTF-8 text, never cutting one in half.
std::string truncated(std::string_view text, size_t maxChars);
// The cleaned text, or when it has more than `maxChars` code points its first `maxChars` and "…":
// how a text from outside is cut for a person to read.
std::string shortened(std::string_view text, size_t maxChars);

}  // namespace norvale::utf8
