/*
 * Cuts UTF-8 text into pieces and measures it, passing input through utf8::cleaned before walking
 * it with ICU's macros. codePoints is the base for utf16Length and lowercased, and encode turns
 * one code point back into UTF-8. graphemes has a short path for ASCII, a main path where ICU
 * finds the boundaries in a UTF-16 copy, and a fallback to one string per code point when no
 * iterator can be opened.
 */
#include "input/UnicodeText.hpp"

#include <algorithm>
#include <memory>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "kit/Utf8.hpp"

namespace norvale::unicode {

std::vector<char32_t> codePoints(std::string_view input) {
    std::string text = utf8::cleaned(input);
    std::vector<char32_t> result;
    int32_t i = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    while (i < length) {
        UChar32 c = 0;
        // U8_NEXT moves i past the whole sequence it reads, so the loop needs no increment of its
        // own; a negative c marks an ill-formed sequence.
        U8_NEXT(bytes, i, length, c);
        result.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return result;
}

std::string encode(char32_t codePoint) {
    uint8_t buffer[4];
    int32_t n = 0;
    UBool error = false;
    U8_APPEND(buffer, n, 4, static_cast<UChar32>(codePoint), error);
    // A surrogate or a value above U+10FFFF has no UTF-8 form; the result is then the three bytes
    // of U+FFFD, so callers never get an empty string.
    if (error) return "\xEF\xBF\xBD";
    return std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(n));
}

size_t utf16Length(std::string_view text) {
    size_t n = 0;
    for (char32_t c : codePoints(text)) n += c > 0xFFFF ? 2 : 1;
    return n;
}

std::string lowercased(std::string_view text) {
    std::string result;
    // u_tolower maps one code point to one code point without locale or context, so the number of
    // code points stays the same.
    for (char32_t c : codePoints(text)) result += encode(static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
    return result;
}

std::vector<std::string> graphemes(std::string_view input) {
    std::vector<std::string> result;
    std::string text = utf8::cleaned(input);
    if (text.empty()) return result;
    // Key names and most typed text are ASCII, where every character stands alone except CR LF:
    // no break iterator is needed for them.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        for (size_t i = 0; i < text.size();) {
            // "a\r\nb" gives "a", "\r\n" and "b"; a CR without an LF after it is a piece of its
            // own.
            size_t length = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
            result.push_back(text.substr(i, length));
            i += length;
        }
        return result;
    }
    // ICU segments UTF-16; keep the UTF-8 offset of every UTF-16 index to cut the original bytes.
    std::u16string units;
    // A surrogate pair enters its offset twice to stay in step with units: "é😀" gives 0, 2, 2 and
    // then the end, 6.
    std::vector<size_t> byteOffset;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        const size_t offset = size_t(i);
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) c = 0xFFFD;  // cleaned text has none; kept as one unit all the same
        byteOffset.push_back(offset);
        if (c > 0xFFFF) {
            byteOffset.push_back(offset);
            units.push_back(static_cast<char16_t>(U16_LEAD(c)));
            units.push_back(static_cast<char16_t>(U16_TRAIL(c)));
        } else {
            units.push_back(static_cast<char16_t>(c));
        }
    }
    // The last boundary ICU reports is units.size(), one past the last unit, so it needs an entry
    // too.
    byteOffset.push_back(text.size());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UBreakIterator, void (*)(UBreakIterator*)> it(
        ubrk_open(UBRK_CHARACTER, "", units.data(), static_cast<int32_t>(units.size()), &status), ubrk_close);
    if (U_FAILURE(status) || !it) {
        for (char32_t c : codePoints(text)) result.push_back(encode(c));
        return result;
    }
    int32_t start = ubrk_first(it.get());
    for (int32_t end = ubrk_next(it.get()); end != UBRK_DONE; start = end, end = ubrk_next(it.get()))
        result.push_back(text.substr(byteOffset[size_t(start)], byteOffset[size_t(end)] - byteOffset[size_t(start)]));
    return result;
}

}  // namespace norvale::unicode
