#pragma once
// The TCP frame: a 4-byte big-endian payload length N (1 <= N <= 16 MiB) followed by N payload bytes.
#include "kit/Bytes.hpp"

namespace norvale::Framing {

// Length prefix plus payload. Throws NorvaleError::badFrameLength for a payload above
// Norvale::maxFrameLength: its length would not fit the peer's limit (nor, past 4 GiB, the
// 32-bit header at all) and the stream would be corrupt from there on.
Bytes encode(ByteView payload);

}  // namespace norvale::Framing
