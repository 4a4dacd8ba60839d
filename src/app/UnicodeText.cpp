/*
 * Trims and prepares texts for display, using ICU's character properties. isolated() cuts a text
 * into paragraphs and oneLine() takes it as a single one; both hand the pieces to
 * appendParagraph(), which filters the characters and adds the isolate marks. Ill-formed bytes are
 * passed through unchanged, never dropped or replaced.
 */
#include "app/UnicodeText.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace norvale::UnicodeText {

namespace {

constexpr std::string_view kFirstStrongIsolate = "\u2068", kPopDirectionalIsolate = "\u2069";

// Covers embeddings, overrides, isolates and the characters that close them; the single marks
// U+200E and U+200F lie outside both ranges and are kept.
bool directionalFormatting(UChar32 c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

// Arabic-Indic digits count too, so a paragraph with such digits and no letters is also isolated.
bool rightToLeft(UChar32 c) {
    const auto direction = u_charDirection(c);
    return direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC || direction == U_ARABIC_NUMBER;
}

bool breaksLine(UChar32 c) {
    const auto type = u_charType(c);
    return type == U_CONTROL_CHAR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// Walks `text` by code point; an ill-formed sequence comes as c < 0 with its bytes, kept as text.
template <typename Visit>
void eachCodePoint(std::string_view text, Visit visit) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        const int32_t at = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        visit(c, text.substr(size_t(at), size_t(i - at)));
    }
}

// Appends one paragraph, its direction controls dropped, isolated when it holds right-to-left letters.
void appendParagraph(std::string& out, std::string_view paragraph, bool blankBreaks) {
    // Built apart from out, because the opening mark must come first but the need for it is known
    // only at the paragraph's end.
    std::string line;
    bool isolate = false;
    eachCodePoint(paragraph, [&](UChar32 c, std::string_view bytes) {
        if (c >= 0 && directionalFormatting(c)) return;
        if (c >= 0 && blankBreaks && breaksLine(c)) {
            line += ' ';
            return;
        }
        isolate = isolate || (c >= 0 && rightToLeft(c));
        line += bytes;
    });
    if (isolate) out += kFirstStrongIsolate;
    out += line;
    if (isolate) out += kPopDirectionalIsolate;
}

}  // namespace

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
        // Moves only past text, so blanks inside are kept and those at the end are not: " a b "
        // gives start 1 and end 4, which is "a b".
        end = i;
    }
    return seen ? std::string(text.substr(start, end - start)) : std::string();
}

std::string isolated(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    // A paragraph break ends every isolate opened before it, so each paragraph is isolated by itself.
    size_t start = 0;
    eachCodePoint(text, [&, offset = size_t(0)](UChar32 c, std::string_view bytes) mutable {
        // Counts the break's own bytes, so they are taken off again below: in "ab\ncd" the break
        // leaves offset 3, the paragraph is the 2 bytes from 0, and the next one starts at 3.
        offset += bytes.size();
        if (c < 0 || u_charDirection(c) != U_BLOCK_SEPARATOR) return;
        appendParagraph(out, text.substr(start, offset - bytes.size() - start), false);
        out += bytes;
        start = offset;
    });
    // The last paragraph has no break after it; when the text ends in a break, this adds nothing.
    appendParagraph(out, text.substr(start), false);
    return out;
}

std::string oneLine(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    // Every paragraph break is turned into a blank on the way, so one isolate can hold the whole
    // text; "\r\n" gives two blanks.
    appendParagraph(out, text, true);
    return out;
}

}  // namespace norvale::UnicodeText
