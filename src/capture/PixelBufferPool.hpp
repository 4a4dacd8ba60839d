#pragma once
// Buffers of one size for a stream of frames: a buffer handed out comes back to the pool when its
// last holder lets go, for as long as the pool lives, and the next take() reuses it instead of
// allocating and clearing a new one. A pool dropped after a size change lets its stragglers be
// freed instead. take() runs on one thread at a time; buffers may be let go on any thread.
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "capture/PixelBuffers.hpp"

namespace norvale {

class PixelBufferPool : public std::enable_shared_from_this<PixelBufferPool> {
public:
    // Buffers waiting for reuse beyond this many are freed.
    static constexpr std::size_t keepFree = 4;

    // Absent for a size PixelBuffers::make refuses.
    static std::shared_ptr<PixelBufferPool> make(int width, int height);

    // A buffer nobody else holds, with whatever pixels it held last; null when memory cannot be had.
    std::shared_ptr<PixelBuffer> take();

    int width() const { return width_; }
    int height() const { return height_; }

private:
    PixelBufferPool(int width, int height) : width_(width), height_(height) {}

    int width_;
    int height_;
    std::mutex lock_;  // buffers come back on whatever thread held them last
    std::vector<std::unique_ptr<PixelBuffer>> free_;
};

}  // namespace norvale
