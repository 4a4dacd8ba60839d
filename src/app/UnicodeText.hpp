#pragma once
// White space by Unicode's rules for texts people type or the back end sends (e-mail addresses,
// release notes): ASCII rules would leave a no-break or ideographic space standing. Pure functions.
#include <string>
#include <string_view>

namespace norvale::UnicodeText {

// Whether the code point is Unicode white space (line breaks included).
bool isWhiteSpace(char32_t c);
// `text` without white space at either end. A text that is not UTF-8 loses only ASCII white space.
std::string trimmed(std::string_view text);

}  // namespace norvale::UnicodeText
