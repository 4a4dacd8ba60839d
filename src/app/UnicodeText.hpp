#pragma once
// Texts people type or the back end and devices send, by Unicode's rules: white space (ASCII rules
// would leave a no-break or ideographic space standing) and the order of right-to-left letters.
// Pure functions.
#include <string>
#include <string_view>

namespace norvale::UnicodeText {

// Whether the code point is Unicode white space (line breaks included).
bool isWhiteSpace(char32_t c);
// `text` without white space at either end. A text that is not UTF-8 loses only ASCII white space.
std::string trimmed(std::string_view text);

// A text from outside, to be shown in the order it was written whatever it holds: the characters
// that open or close an embedding, an override or an isolate are dropped, since one left open
// reorders all that follows it ("\u202Etxt.exe" reads "exe.txt"), and each paragraph with
// right-to-left letters comes as one first-strong isolate (U+2068 … U+2069), which cannot reorder
// what a view puts around it. Paragraph breaks stay where they are.
std::string isolated(std::string_view text);
// The same on one line: every line break, tab and other control character becomes a blank first, so
// the text can never take a second line in a row or a title.
std::string oneLine(std::string_view text);

}  // namespace norvale::UnicodeText
