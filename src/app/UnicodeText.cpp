#include "app/UnicodeText.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace norvale::UnicodeText {

bool isWhiteSpace(char32_t c) { return u_isUWhiteSpace(UChar32(c)); }

std::string trimmed(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = 0, end = 0, i = 0;
    bool seen = false;
    while (i < length) {
        int32_t at = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // An ill-formed sequence is kept as it is, as text.
        if (c >= 0 && u_isUWhiteSpace(c)) continue;
        if (!seen) start = at;
        seen = true;
        end = i;
    }
    return seen ? std::string(text.substr(start, end - start)) : std::string();
}

}  // namespace norvale::UnicodeText
