#pragma once
// Why a hello exchange failed. Like the protocol's other errors it carries its case and payload but
// no text of its own; what() is only a developer's rendering for logs.
#include <cstdint>
#include <exception>
#include <string>

namespace norvale {

class HandshakeError : public std::exception {
public:
    enum class Kind {
        unsupportedVersion,  // version(): the peer's "v"
        hostError,           // code(), msg(): the host answered with an error message
        malformedHello,      // the hello does not decode or breaks a rule of the exchange
        hostIDMismatch,      // the server hello comes from another host than the expected one
        // The device committed to its code, but the host did not announce the committed code: a
        // plain code here could have been searched for by someone in the middle, so pairing by
        // code is refused (token and pairing-link sign-in still go on).
        codePairingRefused,
    };

    static HandshakeError unsupportedVersion(int64_t version) { return {Kind::unsupportedVersion, version, {}, {}}; }
    static HandshakeError hostError(std::string code, std::string msg) {
        return {Kind::hostError, 0, std::move(code), std::move(msg)};
    }
    static HandshakeError malformedHello() { return {Kind::malformedHello, 0, {}, {}}; }
    static HandshakeError hostIDMismatch() { return {Kind::hostIDMismatch, 0, {}, {}}; }
    static HandshakeError codePairingRefused() { return {Kind::codePairingRefused, 0, {}, {}}; }

    Kind kind() const { return kind_; }
    int64_t version() const { return version_; }
    const std::string& code() const { return code_; }
    const std::string& msg() const { return msg_; }

    bool operator==(const HandshakeError& other) const {
        return kind_ == other.kind_ && version_ == other.version_ && code_ == other.code_ && msg_ == other.msg_;
    }

    const char* what() const noexcept override { return description_.c_str(); }

private:
    HandshakeError(Kind kind, int64_t version, std::string code, std::string msg);

    Kind kind_;
    int64_t version_;
    std::string code_;
    std::string msg_;
    std::string description_;
};

}  // namespace norvale
