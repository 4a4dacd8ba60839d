/*
 * Walks the text by graphemes and gathers them in a buffer, flushed before it would pass maxUnits,
 * before a key press and at the end, so pieces keep the order of the text.
 */
#include "input/TextChunker.hpp"

#include "input/UnicodeText.hpp"

namespace norvale {

std::vector<TextChunker::Piece> TextChunker::pieces(const std::string& text) {
    std::vector<Piece> out;
    std::string buffer;
    size_t bufferUnits = 0;
    auto flush = [&] {
        if (!buffer.empty()) out.push_back(Text{buffer});
        buffer.clear();
        bufferUnits = 0;
    };
    for (const std::string& character : unicode::graphemes(text)) {
        if (character == "\n" || character == "\r\n" || character == "\r") {
            flush();
            out.push_back(Key{36});
            continue;
        }
        if (character == "\t") {
            flush();
            out.push_back(Key{48});
            continue;
        }
        size_t units = unicode::utf16Length(character);
        if (units <= maxUnits) {
            // With 19 units waiting, a 2-unit emoji would make 21, so the buffer goes out first
            // and the emoji starts the next piece.
            if (bufferUnits + units > maxUnits) flush();
            buffer += character;
            bufferUnits += units;
            continue;
        }
        // A grapheme over 20 units cannot fit whole, so it is cut between code points, never
        // inside a surrogate pair.
        flush();
        for (char32_t scalar : unicode::codePoints(character)) {
            size_t scalarUnits = scalar > 0xFFFF ? 2 : 1;
            if (bufferUnits + scalarUnits > maxUnits) flush();
            buffer += unicode::encode(scalar);
            bufferUnits += scalarUnits;
        }
        flush();
    }
    flush();
    return out;
}

}  // namespace norvale
