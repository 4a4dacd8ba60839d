/*
 * Lends out equally sized buffers through shared pointers whose deleter puts them back on the free
 * list instead of destroying them. The lock guards that list and the count of buffers made,
 * because returns can race with take().
 */
#include "capture/PixelBufferPool.hpp"

#include <new>

namespace norvale {

std::shared_ptr<PixelBufferPool> PixelBufferPool::make(int width, int height, int limit) {
    if (width <= 0 || height <= 0 || width > PixelBuffers::maxDimension || height > PixelBuffers::maxDimension ||
        limit < 1)
        return nullptr;
    return std::shared_ptr<PixelBufferPool>(new PixelBufferPool(width, height, limit));
}

std::shared_ptr<PixelBuffer> PixelBufferPool::take() {
    std::unique_ptr<PixelBuffer> buffer;
    {
        std::lock_guard guard(lock_);
        if (!free_.empty()) {
            buffer = std::move(free_.back());
            free_.pop_back();
        } else if (made_ >= limit_) {
            return nullptr;
        } else {
            // Counted before the allocation, outside the lock, so that the limit holds throughout.
            ++made_;
        }
    }
    if (!buffer) {
        try {
            buffer = std::make_unique<PixelBuffer>(width_, height_);
        } catch (const std::bad_alloc&) {
            std::lock_guard guard(lock_);
            // Gives the reserved place back; otherwise every failed allocation would lower the
            // pool's limit for good.
            --made_;
            return nullptr;
        }
    }
    // A strong reference here would keep a dropped pool, and its free buffers, alive until the
    // last frame was let go.
    std::weak_ptr<PixelBufferPool> home = weak_from_this();
    return std::shared_ptr<PixelBuffer>(buffer.release(), [home](PixelBuffer* done) {
        // Owning the buffer first means it is freed at the end of the scope when the pool is
        // already gone.
        std::unique_ptr<PixelBuffer> owned(done);
        if (auto pool = home.lock()) {
            std::lock_guard guard(pool->lock_);
            pool->free_.push_back(std::move(owned));
        }
    });
}

}  // namespace norvale
