#include "kit/Framing.hpp"

#include "kit/Norvale.hpp"
#include "kit/NorvaleError.hpp"

namespace norvale::Framing {

Bytes encode(ByteView payload) {
    if (payload.size() > Norvale::maxFrameLength) throw NorvaleError::badFrameLength(payload.size());
    Bytes out;
    out.reserve(4 + payload.size());
    be::put32(out, uint32_t(payload.size()));
    append(out, payload);
    return out;
}

}  // namespace norvale::Framing
