#pragma once
// 32-bit BGRA pixel buffers (B, G, R, A bytes in memory; Cairo's ARGB32 and X11's 24/32-bit
// little-endian layout). Rows of buffers made here start on 64-byte boundaries, so bytesPerRow may
// exceed width * 4. A buffer may instead wrap memory that another owner lends it (a screen
// capture's shared-memory image): it then gives that memory back through its release action when
// it is destroyed, on whatever thread let the last reference go.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace norvale {

class PixelBuffer {
public:
    // Prefer PixelBuffers::make, which reports refusal as absence instead of throwing.
    PixelBuffer(int width, int height);
    // Wraps `data` (at least bytesPerRow * height bytes, bytesPerRow >= width * 4) without copying;
    // `release` runs once, when the buffer is destroyed.
    PixelBuffer(int width, int height, std::size_t bytesPerRow, uint8_t* data, std::function<void()> release);
    ~PixelBuffer();
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    std::size_t bytesPerRow() const { return bytesPerRow_; }
    std::size_t byteCount() const { return bytesPerRow_ * std::size_t(height_); }

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    uint8_t* row(int y) { return data_ + bytesPerRow_ * std::size_t(y); }
    const uint8_t* row(int y) const { return data_ + bytesPerRow_ * std::size_t(y); }

    // The pixel at (x, y) as 0xAARRGGBB (what a little-endian uint32 load of the BGRA bytes gives).
    uint32_t pixel(int x, int y) const;

private:
    int width_;
    int height_;
    std::size_t bytesPerRow_;
    uint8_t* data_;
    std::function<void()> release_;  // empty: data_ is ours to free
};

using PixelBufferRef = std::shared_ptr<PixelBuffer>;

namespace PixelBuffers {

// Largest side accepted; beyond it the request is refused.
inline constexpr int maxDimension = 16384;

// A new zero-filled BGRA buffer of that size; absent for a non-positive or oversized request or
// when memory cannot be had.
std::optional<PixelBufferRef> make(int width, int height);

}  // namespace PixelBuffers

}  // namespace norvale
