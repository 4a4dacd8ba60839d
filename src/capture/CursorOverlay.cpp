/*
 * Blends a premultiplied cursor over the part of the image it overlaps, row by row, leaving the
 * pixels it writes opaque.
 */
#include "capture/CursorOverlay.hpp"

#include <algorithm>

namespace norvale {

void compositeCursor(uint8_t* image, std::size_t bytesPerRow, int width, int height, const uint32_t* cursor,
                     int cursorWidth, int cursorHeight, int left, int top) {
    // With left at -3, x0 is 0 and src is read from column 3; without overlap the loop is empty.
    int x0 = std::max(left, 0), x1 = std::min(left + cursorWidth, width);
    int y0 = std::max(top, 0), y1 = std::min(top + cursorHeight, height);
    for (int y = y0; y < y1; ++y) {
        uint8_t* row = image + bytesPerRow * std::size_t(y);
        const uint32_t* src = cursor + std::size_t(y - top) * std::size_t(cursorWidth);
        for (int x = x0; x < x1; ++x) {
            uint32_t c = src[x - left];
            uint32_t a = c >> 24;
            if (a == 0) continue;
            uint8_t* p = row + std::size_t(x) * 4;
            uint32_t keep = 255 - a;
            // The colour already carries its alpha: with a = 128, colour 128 over 200 gives 128 +
            // 100 = 228. Adding 127 rounds the division.
            p[0] = uint8_t(std::min<uint32_t>(255, (c & 0xFF) + (p[0] * keep + 127) / 255));
            p[1] = uint8_t(std::min<uint32_t>(255, ((c >> 8) & 0xFF) + (p[1] * keep + 127) / 255));
            p[2] = uint8_t(std::min<uint32_t>(255, ((c >> 16) & 0xFF) + (p[2] * keep + 127) / 255));
            p[3] = 0xFF;
        }
    }
}

}  // namespace norvale
