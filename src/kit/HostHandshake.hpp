#pragma once
// The host's half of the hello exchange: checks a client hello, builds the server hello once and
// derives the session keys over both hellos exactly as they travelled.
#include <optional>
#include <string>

#include "kit/Bytes.hpp"
#include "kit/EphemeralKeyPair.hpp"
#include "kit/Messages.hpp"
#include "kit/SessionKeys.hpp"

namespace norvale {

struct HostHandshake {
    HostHandshake() = delete;

    struct Result {
        ClientHello clientHello;
        Bytes serverHelloData;  // exactly as encoded once and sent
        SessionKeys keys;       // with the plain code, sasVersion 1
        std::optional<Bytes> sasCommitment;
        Bytes sharedSecret;     // kept to derive the committed code at sign-in

        // The committed code for a reveal that matches the client's commitment; absent when there was
        // no commitment, the reveal is not 32 bytes or it does not match.
        std::optional<std::string> committedSAS(ByteView reveal) const;
    };

    // Throws HandshakeError::malformedHello, HandshakeError::unsupportedVersion, or
    // NorvaleError::badPublicKey; nothing is to be sent when it throws.
    static Result respond(ByteView clientHelloData, const std::string& hostID, const std::string& name,
                          const std::string& model, const std::string& os, const std::string& app,
                          const EphemeralKeyPair& keyPair, ByteView nonce);

    // The plain error message sent in place of the server hello when the versions differ.
    static Bytes versionErrorData(int64_t clientVersion);
};

}  // namespace norvale
