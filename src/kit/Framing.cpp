/*
 * The length is checked before it is narrowed to 32 bits and before anything is appended, so a
 * throw leaves the output buffer untouched.
 */
#include "kit/Framing.hpp"

#include "kit/Norvale.hpp"
#include "kit/NorvaleError.hpp"

namespace norvale::Framing {

void putHeader(Bytes& out, size_t length) {
    if (length > Norvale::maxFrameLength) throw NorvaleError::badFrameLength(length);
    be::put32(out, uint32_t(length));
}

Bytes encode(ByteView payload) {
    Bytes out;
    out.reserve(4 + payload.size());
    putHeader(out, payload.size());
    append(out, payload);
    return out;
}

}  // namespace norvale::Framing
