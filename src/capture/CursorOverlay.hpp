#pragma once
#include <cstddef>
#include <cstdint>

namespace norvale {

// Draws a cursor image (premultiplied 0xAARRGGBB per pixel) over a BGRA image with its top-left
// corner at (left, top) of that image; parts outside the image are clipped.
void compositeCursor(uint8_t* image, std::size_t bytesPerRow, int width, int height, const uint32_t* cursor,
                     int cursorWidth, int cursorHeight, int left, int top);

}  // namespace norvale
