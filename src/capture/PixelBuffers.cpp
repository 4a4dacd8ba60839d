/*
 * Manages pixel memory that is either allocated here, zeroed and padded per row, or borrowed with
 * a release action. The presence of that action decides how the destructor disposes of the memory.
 */
#include "capture/PixelBuffers.hpp"

#include <cstdlib>
#include <cstring>
#include <new>

namespace norvale {

namespace {
constexpr std::size_t rowAlignment = 64;
}

// Rounds each row up to a multiple of 64 bytes: 17 pixels need 68 bytes and get (68 + 63) / 64 *
// 64 = 128.
PixelBuffer::PixelBuffer(int width, int height)
    : width_(width), height_(height),
      bytesPerRow_((std::size_t(width) * 4 + rowAlignment - 1) / rowAlignment * rowAlignment), data_(nullptr) {
    if (width <= 0 || height <= 0 || width > PixelBuffers::maxDimension || height > PixelBuffers::maxDimension)
        throw std::bad_alloc();
    // aligned_alloc wants a size that is a multiple of the alignment, which the padded rows
    // ensure.
    data_ = static_cast<uint8_t*>(std::aligned_alloc(rowAlignment, byteCount()));
    if (!data_) throw std::bad_alloc();
    std::memset(data_, 0, byteCount());
}

PixelBuffer::PixelBuffer(int width, int height, std::size_t bytesPerRow, uint8_t* data,
                         std::function<void()> release)
    : width_(width), height_(height), bytesPerRow_(bytesPerRow), data_(data), release_(std::move(release)) {}

PixelBuffer::~PixelBuffer() {
    // Without a release action the pointer goes to std::free, so borrowed memory must come with
    // one.
    if (release_)
        release_();
    else
        std::free(data_);
}

uint32_t PixelBuffer::pixel(int x, int y) const {
    uint32_t value;
    // Copying avoids a misaligned or aliased read; x and y must already be inside the buffer.
    std::memcpy(&value, row(y) + std::size_t(x) * 4, 4);
    return value;
}

std::optional<PixelBufferRef> PixelBuffers::make(int width, int height) {
    if (width <= 0 || height <= 0 || width > maxDimension || height > maxDimension) return std::nullopt;
    try {
        return std::make_shared<PixelBuffer>(width, height);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

}  // namespace norvale
