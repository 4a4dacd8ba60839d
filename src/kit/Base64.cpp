/*
 * Converts between bytes and Base64 text in two alphabets. Both encoders share encodeWith and
 * differ only in alphabet and padding. Both decoders end in decodeSymbols, each with a reverse
 * table that is built on first use and then kept; decode strips the padding first, while decodeURL
 * passes its text on as it is.
 */
#include "kit/Base64.hpp"

#include <array>

namespace norvale::base64 {
namespace {

constexpr char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kURL[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encodeWith(ByteView data, const char* alphabet, bool pad) {
    std::string out;
    // Rounds up to whole groups of four: 4 bytes give (4 + 2) / 3 * 4 = 8 symbols, slightly more
    // than needed when there is no padding.
    out.reserve((data.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(alphabet[(v >> 6) & 63]);
        out.push_back(alphabet[v & 63]);
    }
    size_t rest = data.size() - i;
    // One byte fills two symbols, the second with four zero bits at its end: 0x4D becomes "TQ", or
    // "TQ==" with padding.
    if (rest == 1) {
        uint32_t v = uint32_t(data[i]) << 16;
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        if (pad) out += "==";
    } else if (rest == 2) {
        uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8);
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(alphabet[(v >> 6) & 63]);
        if (pad) out.push_back('=');
    }
    return out;
}

std::array<int8_t, 256> table(const char* alphabet) {
    std::array<int8_t, 256> t{};
    t.fill(-1);
    for (int i = 0; i < 64; ++i) t[uint8_t(alphabet[i])] = int8_t(i);
    return t;
}

// Decodes unpadded symbols; `text` holds only alphabet characters. Rejects a dangling single
// symbol and non-zero bits beyond the last byte, so each byte string has exactly one encoding.
std::optional<Bytes> decodeSymbols(std::string_view text, const std::array<int8_t, 256>& t) {
    // A single leftover symbol carries six bits, too few for a byte.
    if (text.size() % 4 == 1) return std::nullopt;
    Bytes out;
    out.reserve(text.size() * 3 / 4);
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        int8_t v = t[uint8_t(c)];
        if (v < 0) return std::nullopt;
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(uint8_t(acc >> bits));
            // Keeps only the bits not yet written out, at most four after a byte, so acc cannot
            // overflow however long the text is.
            acc &= (1u << bits) - 1;
        }
    }
    // "TR" leaves a 1 here after giving 0x4D and is refused, because "TQ" is the encoding of that
    // byte.
    if (acc != 0) return std::nullopt;
    return out;
}

}  // namespace

std::string encode(ByteView data) { return encodeWith(data, kStd, true); }
std::string encodeURL(ByteView data) { return encodeWith(data, kURL, false); }

std::optional<Bytes> decode(std::string_view text) {
    static const auto t = table(kStd);
    if (text.size() % 4 != 0) return std::nullopt;
    // At most two signs are taken off; a third stays in the text and fails the table lookup.
    size_t pad = 0;
    while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
    return decodeSymbols(text.substr(0, text.size() - pad), t);
}

std::optional<Bytes> decodeURL(std::string_view text) {
    static const auto t = table(kURL);
    return decodeSymbols(text, t);
}

}  // namespace norvale::base64
