/*
 * Fits a source buffer to a requested size, passing it through untouched when it already matches
 * and otherwise scaling into a pooled buffer. The pool is created on demand and replaced when the
 * target size changes.
 */
#include "capture/PixelBufferScaler.hpp"

#include <libyuv/scale_argb.h>

namespace norvale {

PixelBufferScaler::PixelBufferScaler(int poolLimit) : poolLimit_(poolLimit) {}
PixelBufferScaler::~PixelBufferScaler() = default;

std::optional<PixelBufferScaler::Buffer> PixelBufferScaler::scale(const Buffer& source, int width, int height) {
    if (!source) return std::nullopt;
    if (source->width() == width && source->height() == height) return source;
    if (width <= 0 || height <= 0 || width > PixelBuffers::maxDimension || height > PixelBuffers::maxDimension) {
        return std::nullopt;
    }
    // If make() fails, pool_ stays null and the next call tries again.
    if (poolSize() != Size{width, height}) pool_ = PixelBufferPool::make(width, height, poolLimit_);
    if (!pool_) return std::nullopt;
    auto target = pool_->take();
    if (!target) return std::nullopt;
    // Scaling writes the full width and height, so pixels left from the target's previous use do
    // not show.
    const int rc = libyuv::ARGBScale(source->data(), static_cast<int>(source->bytesPerRow()), source->width(),
                                     source->height(), target->data(), static_cast<int>(target->bytesPerRow()), width,
                                     height, libyuv::kFilterBilinear);
    if (rc != 0) return std::nullopt;
    return target;
}

PixelBufferScaler::Size PixelBufferScaler::poolSize() const {
    // 0 x 0 can never equal a requested size, since scale() refuses non-positive sides first.
    return pool_ ? Size{pool_->width(), pool_->height()} : Size{};
}

}  // namespace norvale
