/*
 * Collects stream chunks in one buffer and cuts off whole frames, keeping a partial header or
 * payload for the next push.
 */
#include "kit/FrameDecoder.hpp"

#include "kit/Norvale.hpp"
#include "kit/NorvaleError.hpp"

namespace norvale {

std::vector<Bytes> FrameDecoder::push(ByteView bytes) {
    append(buffer_, bytes);
    std::vector<Bytes> frames;
    size_t pos = 0;
    while (buffer_.size() - pos >= 4) {
        const uint32_t length = be::read32(buffer_.data() + pos);
        if (length == 0 || length > Norvale::maxFrameLength) throw NorvaleError::badFrameLength(length);
        if (buffer_.size() - pos - 4 < length) break;
        const auto start = buffer_.begin() + ptrdiff_t(pos + 4);
        frames.emplace_back(start, start + length);
        pos += 4 + size_t(length);
    }
    // Consumed frames are erased once, after the loop, so that many small frames do not each shift
    // the remaining bytes.
    if (pos > 0) buffer_.erase(buffer_.begin(), buffer_.begin() + ptrdiff_t(pos));
    return frames;
}

}  // namespace norvale
