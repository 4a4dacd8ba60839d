/*
 * Builds an error's log text once, at construction, so that what() can return it without
 * allocating or throwing.
 */
#include "kit/NorvaleError.hpp"

namespace norvale {

const char* kindName(NorvaleError::Kind kind) {
    switch (kind) {
        case NorvaleError::Kind::badFrameLength: return "badFrameLength";
        case NorvaleError::Kind::badRecord: return "badRecord";
        case NorvaleError::Kind::protocolViolation: return "protocolViolation";
        case NorvaleError::Kind::badPublicKey: return "badPublicKey";
        case NorvaleError::Kind::decryptFailed: return "decryptFailed";
        case NorvaleError::Kind::closed: return "closed";
        case NorvaleError::Kind::counterExhausted: return "counterExhausted";
    }
    // Reached only by a value outside the enum.
    return "unknown";
}

// The body reads text_, since the parameter has been moved from by then. A length of 70000 gives
// badFrameLength(70000); kinds without a payload keep the bare name.
NorvaleError::NorvaleError(Kind kind, uint64_t length, std::string text)
    : kind_(kind), length_(length), text_(std::move(text)), description_(kindName(kind)) {
    if (kind_ == Kind::badFrameLength) {
        description_.append("(").append(std::to_string(length_)).append(")");
    } else if (kind_ == Kind::badRecord || kind_ == Kind::protocolViolation) {
        description_.append("(\"").append(text_).append("\")");
    }
}

}  // namespace norvale
