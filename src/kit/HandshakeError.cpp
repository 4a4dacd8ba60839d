/*
 * Builds a handshake error and, once at construction, the text that what() returns, so that the
 * noexcept accessor just hands out a stored string; the host's msg is kept but left out of that
 * text.
 */
#include "kit/HandshakeError.hpp"

namespace norvale {

HandshakeError::HandshakeError(Kind kind, int64_t version, std::string code, std::string msg)
    : kind_(kind), version_(version), code_(std::move(code)), msg_(std::move(msg)) {
    switch (kind_) {
        case Kind::unsupportedVersion: description_ = "unsupportedVersion(" + std::to_string(version_) + ")"; break;
        case Kind::hostError: description_ = "hostError(" + code_ + ")"; break;
        case Kind::malformedHello: description_ = "malformedHello"; break;
        case Kind::hostIDMismatch: description_ = "hostIDMismatch"; break;
        case Kind::codePairingRefused: description_ = "codePairingRefused"; break;
    }
}

}  // namespace norvale
