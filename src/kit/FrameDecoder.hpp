#pragma once
// Incremental reader of TCP frames for a peer that receives arbitrary chunks of the byte stream.
#include <vector>

#include "kit/Bytes.hpp"

namespace norvale {

class FrameDecoder {
public:
    // Appends the bytes and returns, in arrival order, every frame payload that is now complete.
    // Throws NorvaleError::badFrameLength(L) as soon as a header announces 0 or more than 16 MiB;
    // the frames already cut in that call are dropped and the bad header stays in the buffer, so
    // every later push throws again: the owner closes the stream instead.
    std::vector<Bytes> push(ByteView bytes);

    // The received bytes that do not yet form a whole frame.
    const Bytes& buffer() const { return buffer_; }

private:
    Bytes buffer_;
};

}  // namespace norvale
