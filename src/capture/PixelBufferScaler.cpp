#include "capture/PixelBufferScaler.hpp"

#include <mutex>
#include <vector>

#include <libyuv/scale_argb.h>

namespace norvale {

// Buffers handed out return here when their last user lets go, for as long as the pool lives; a
// pool replaced after a size change lets its stragglers be freed instead.
struct PixelBufferScaler::Pool {
    static constexpr std::size_t keepFree = 4;

    Size size;
    std::mutex lock;  // buffers are released on whatever thread held them last
    std::vector<std::unique_ptr<PixelBuffer>> free;

    static Buffer take(const std::shared_ptr<Pool>& pool) {
        std::unique_ptr<PixelBuffer> buffer;
        {
            std::lock_guard guard(pool->lock);
            if (!pool->free.empty()) {
                buffer = std::move(pool->free.back());
                pool->free.pop_back();
            }
        }
        if (!buffer) {
            try {
                buffer = std::make_unique<PixelBuffer>(pool->size.width, pool->size.height);
            } catch (const std::bad_alloc&) {
                return nullptr;
            }
        }
        std::weak_ptr<Pool> home = pool;
        return Buffer(buffer.release(), [home](const PixelBuffer* done) {
            std::unique_ptr<PixelBuffer> owned(const_cast<PixelBuffer*>(done));
            if (auto pool = home.lock()) {
                std::lock_guard guard(pool->lock);
                if (pool->free.size() < keepFree) pool->free.push_back(std::move(owned));
            }
        });
    }
};

PixelBufferScaler::PixelBufferScaler() = default;
PixelBufferScaler::~PixelBufferScaler() = default;

std::optional<PixelBufferScaler::Buffer> PixelBufferScaler::scale(const Buffer& source, int width, int height) {
    if (!source) return std::nullopt;
    if (source->width() == width && source->height() == height) return source;
    if (width <= 0 || height <= 0 || width > PixelBuffers::maxDimension || height > PixelBuffers::maxDimension) {
        return std::nullopt;
    }
    if (!pool_ || poolSize_ != Size{width, height}) {
        pool_ = std::make_shared<Pool>();
        pool_->size = {width, height};
        poolSize_ = {width, height};
    }
    Buffer target = Pool::take(pool_);
    if (!target) return std::nullopt;
    // The pool's buffer is ours alone until it is returned, so writing into it is safe.
    auto* pixels = const_cast<PixelBuffer*>(target.get())->data();
    const int rc = libyuv::ARGBScale(source->data(), static_cast<int>(source->bytesPerRow()), source->width(),
                                     source->height(), pixels, static_cast<int>(target->bytesPerRow()), width, height,
                                     libyuv::kFilterBilinear);
    if (rc != 0) return std::nullopt;
    return target;
}

}  // namespace norvale
