#pragma once

#include "capture/PixelBufferPool.hpp"
#include "capture/PixelBuffers.hpp"

#include <memory>
#include <optional>

namespace norvale {

// Scales BGRA buffers to the stream's size with libyuv, into buffers taken from a pool that is
// kept while the target size stays the same. Used from one encode queue at a time.
class PixelBufferScaler {
public:
    using Buffer = std::shared_ptr<const PixelBuffer>;

    PixelBufferScaler();
    ~PixelBufferScaler();
    PixelBufferScaler(const PixelBufferScaler&) = delete;
    PixelBufferScaler& operator=(const PixelBufferScaler&) = delete;

    // The source itself when it already has the size; absent when no buffer could be had.
    std::optional<Buffer> scale(const Buffer& source, int width, int height);

    struct Size {
        int width = 0;
        int height = 0;
        bool operator==(const Size&) const = default;
    };
    Size poolSize() const;

private:
    std::shared_ptr<PixelBufferPool> pool_;
};

}  // namespace norvale
