#pragma once
// The device's half of the hello exchange: builds the client hello, with a commitment to a secret
// code reveal, and checks the host's answer.
#include <optional>
#include <string>
#include <string_view>

#include "kit/Bytes.hpp"
#include "kit/EphemeralKeyPair.hpp"
#include "kit/Messages.hpp"
#include "kit/SessionKeys.hpp"

namespace norvale {

class ClientHandshake {
public:
    struct Completion {
        ServerHello serverHello;
        SessionKeys keys;
    };

    // The caller supplies a fresh key pair and 32 fresh random bytes each for the nonce and the reveal.
    ClientHandshake(std::string deviceID, std::string name, std::string platform, std::string model, std::string app,
                    EphemeralKeyPair keyPair, ByteView nonce, ByteView sasReveal);

    // Checks the host's answer and derives the keys over both hellos as they travelled. Throws
    // HandshakeError (hostError, malformedHello, unsupportedVersion, hostIDMismatch) or
    // NorvaleError::badPublicKey. The code is the committed one when the host announced it; when
    // the hello committed to a reveal but the host did not, the keys carry no code at all
    // (empty `sas`, `sasVersion` 0) and `codeAuth()` refuses.
    Completion complete(ByteView serverHelloData, std::optional<std::string_view> expectedHostID = std::nullopt);

    // The sign-in request for pairing by code. Throws HandshakeError::codePairingRefused unless a
    // completed exchange agreed on a code the device can trust.
    AuthRequest codeAuth() const;

    EphemeralKeyPair keyPair;
    ClientHello hello;
    Bytes helloData;  // exactly as encoded and sent
    Bytes sasReveal;

private:
    bool codeAgreed_ = false;
};

}  // namespace norvale
