#include "kit/Utf8.hpp"

#include <cstdint>

namespace norvale::utf8 {
namespace {

// Length of the valid sequence starting at text[i], or 0 with `bad` set to the number of bytes
// that form the maximal invalid subsequence there.
size_t sequenceAt(std::string_view text, size_t i, size_t& bad) {
    auto byte = [&](size_t k) { return uint8_t(text[k]); };
    uint8_t b0 = byte(i);
    bad = 1;
    if (b0 < 0x80) return 1;
    size_t need;
    uint8_t lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (size_t k = 1; k <= need; ++k) {
        if (i + k >= text.size()) { bad = k; return 0; }
        uint8_t b = byte(i + k);
        uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (b < l || b > h) { bad = k; return 0; }
    }
    return need + 1;
}

}  // namespace

bool isValid(std::string_view text) {
    size_t bad = 0;
    for (size_t i = 0; i < text.size();) {
        size_t n = sequenceAt(text, i, bad);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string cleaned(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t bad = 0;
    for (size_t i = 0; i < text.size();) {
        size_t n = sequenceAt(text, i, bad);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            i += bad;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string truncated(std::string_view text, size_t maxChars) {
    std::string clean = cleaned(text);
    size_t chars = 0, i = 0;
    while (i < clean.size() && chars < maxChars) {
        uint8_t b = uint8_t(clean[i]);
        i += b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        ++chars;
    }
    clean.resize(i);
    return clean;
}

std::string shortened(std::string_view text, size_t maxChars) {
    // Only the start is read: a code point takes at most four bytes, so this much holds more than
    // maxChars of them whenever the text goes on past it.
    const size_t enough = (maxChars + 1) * 4;
    std::string clean = cleaned(text.substr(0, enough));
    std::string kept = truncated(clean, maxChars);
    return kept.size() < clean.size() ? kept + "\u2026" : kept;
}

}  // namespace norvale::utf8
