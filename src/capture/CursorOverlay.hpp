#pragma once
#include <cstddef>
#include <cstdint>

namespace norvale {

// Draws a cursor image (premultiplied 0xAARRGGBB per pixel) over a BGRA image with its top-left
// corner at (left, top) of that image; parts outside the image are clipped.
void compositeCursor(uint8_t* image, std::size_t bytesPerRow, int width, int height, const uint32_t* cursor,
                     int cursorWidth, int cursorHeight, int left, int top);

// Sets the alpha byte of every pixel to 0xFF: X servers leave it undefined in 24-bit visuals.
void makeOpaque(uint8_t* image, std::size_t bytesPerRow, int width, int height);

// Copies a BGRA image and makes it opaque in the same pass: one read of the frame instead of two.
// The source and the target may be the same image.
void copyOpaque(const uint8_t* source, std::size_t sourceBytesPerRow, uint8_t* target,
                std::size_t targetBytesPerRow, int width, int height);

}  // namespace norvale
