#pragma once
// The TCP frame: a 4-byte big-endian payload length N (1 <= N <= 16 MiB) followed by N payload bytes.
#include "kit/Bytes.hpp"

namespace norvale::Framing {

// Length prefix plus payload. Throws NorvaleError::badFrameLength for a payload above
// Norvale::maxFrameLength: its length would not fit the peer's limit (nor, past 4 GiB, the
// 32-bit header at all) and the stream would be corrupt from there on.
Bytes encode(ByteView payload);
// Appends only the length prefix of a payload of `length` bytes, which the caller appends behind
// it; throws as `encode` does.
void putHeader(Bytes& out, size_t length);

}  // namespace norvale::Framing
