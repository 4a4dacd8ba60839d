#pragma once
// Buffers of one size for a stream of frames: a buffer handed out comes back to the pool when its
// last holder lets go, for as long as the pool lives, and the next take() reuses it instead of
// allocating and clearing a new one. The pool grows only while every buffer it made is held, up to
// its limit; then take() gives nothing, so a consumer keeping frames costs a bounded amount of
// memory and the producer skips a frame instead. A pool dropped after a size change lets its
// stragglers be freed instead. take() runs on one thread at a time; buffers may be let go on any
// thread. Shared by its owner and, weakly, by the buffers it handed out.
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "capture/PixelBuffers.hpp"

namespace norvale {

class PixelBufferPool : public std::enable_shared_from_this<PixelBufferPool> {
public:
    // As many as a stream needs with a frame waiting, one or two encoding and one being made.
    static constexpr int defaultLimit = 6;

    // Absent for a size PixelBuffers::make refuses or a limit below 1.
    static std::shared_ptr<PixelBufferPool> make(int width, int height, int limit = defaultLimit);

    // A buffer nobody else holds, with whatever pixels it held last; null when all `limit` buffers
    // are held or memory cannot be had.
    std::shared_ptr<PixelBuffer> take();

    int width() const { return width_; }
    int height() const { return height_; }
    int limit() const { return limit_; }

private:
    PixelBufferPool(int width, int height, int limit) : width_(width), height_(height), limit_(limit) {}

    int width_;
    int height_;
    int limit_;
    std::mutex lock_;  // buffers come back on whatever thread held them last
    int made_ = 0;     // buffers of this pool alive, held or free
    std::vector<std::unique_ptr<PixelBuffer>> free_;
};

}  // namespace norvale
