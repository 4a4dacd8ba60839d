#pragma once

#include "capture/PixelBufferPool.hpp"
#include "capture/PixelBuffers.hpp"

#include <memory>
#include <optional>

namespace norvale {

// Scales BGRA buffers to the stream's size with libyuv, into buffers taken from a bounded pool that
// is kept while the target size stays the same: a scaled buffer somebody still holds is never
// written into, and once all are held scaling gives nothing until one comes back. Used from one
// thread at a time (an encode job or the capture thread); results may be let go on any thread.
class PixelBufferScaler {
public:
    using Buffer = std::shared_ptr<const PixelBuffer>;

    // At most `poolLimit` scaled buffers of the current size at once.
    explicit PixelBufferScaler(int poolLimit = PixelBufferPool::defaultLimit);
    ~PixelBufferScaler();
    PixelBufferScaler(const PixelBufferScaler&) = delete;
    PixelBufferScaler& operator=(const PixelBufferScaler&) = delete;

    // The source itself when it already has the size; absent when no buffer could be had (all held
    // at the limit, or no memory).
    std::optional<Buffer> scale(const Buffer& source, int width, int height);

    struct Size {
        int width = 0;
        int height = 0;
        bool operator==(const Size&) const = default;
    };
    Size poolSize() const;

private:
    int poolLimit_;
    std::shared_ptr<PixelBufferPool> pool_;
};

}  // namespace norvale
