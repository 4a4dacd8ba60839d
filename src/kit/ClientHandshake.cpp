/*
 * Runs the device's side of the hello exchange. The constructor builds and encodes the hello,
 * complete checks the host's answer and derives the session keys from the shared secret and both
 * messages, and codeAuth then reveals the committed secret. codeAgreed_ links the last two:
 * codeAuth throws until complete has succeeded with an agreed code.
 */
#include "kit/ClientHandshake.hpp"

#include <algorithm>

#include "kit/Ascii.hpp"
#include "kit/Base64.hpp"
#include "kit/HandshakeError.hpp"
#include "kit/Norvale.hpp"
#include "kit/NorvaleCrypto.hpp"
#include "kit/NorvaleJSON.hpp"

namespace norvale {

ClientHandshake::ClientHandshake(std::string deviceID, std::string name, std::string platform, std::string model,
                                 std::string app, EphemeralKeyPair keys, ByteView nonce, ByteView reveal)
    : keyPair(std::move(keys)), sasReveal(reveal.begin(), reveal.end()) {
    hello = ClientHello::make(std::move(deviceID), std::move(name), std::move(platform), std::move(model),
                              std::move(app), keyPair.publicKey(), nonce, NorvaleCrypto::sasCommitment(sasReveal),
                              Norvale::protocolVersion);
    // Encoded once and kept, because the transcript hash must cover the very bytes that are sent.
    helloData = NorvaleJSON::encode(hello);
}

ClientHandshake::Completion ClientHandshake::complete(ByteView serverHelloData,
                                                      std::optional<std::string_view> expectedHostID) {
    // Cleared before any check, so that a call that throws leaves no agreement from an earlier one
    // behind.
    codeAgreed_ = false;
    // An error message is told apart before the hello is decoded, so the host's own code and text
    // reach the caller instead of malformedHello.
    if (NorvaleJSON::messageType(serverHelloData) == "error") {
        if (auto error = NorvaleJSON::tryDecode<ErrorMessage>(serverHelloData))
            throw HandshakeError::hostError(error->code, error->msg);
        throw HandshakeError::hostError("unknown", "");
    }
    auto server = NorvaleJSON::tryDecode<ServerHello>(serverHelloData);
    if (!server || server->t != "hello" || server->role != "host") throw HandshakeError::malformedHello();
    if (server->v != Norvale::protocolVersion) throw HandshakeError::unsupportedVersion(server->v);
    auto hostPublicKey = base64::decode(server->pub);
    auto hostNonce = base64::decode(server->nonce);
    // The nonce is only checked here; it enters the keys through the transcript, which covers the
    // whole server hello.
    if (!hostPublicKey || !hostNonce || hostNonce->size() != 32) throw HandshakeError::malformedHello();
    // Host identifiers are UUID text, compared without regard to case.
    if (expectedHostID && !ascii::equalsIgnoringCase(server->hostId, *expectedHostID))
        throw HandshakeError::hostIDMismatch();
    Bytes sharedSecret = keyPair.sharedSecret(*hostPublicKey);
    // Hashes the answer as received, not a re-encoding, since both ends must hash the same bytes.
    Bytes transcript = NorvaleCrypto::transcriptHash(helloData, serverHelloData);

    SessionKeys keys;
    if (!hello.commit) {
        // Nothing was committed, so the plain code is the only one both ends can show.
        keys = NorvaleCrypto::deriveSessionKeys(sharedSecret, transcript, std::nullopt);
        codeAgreed_ = true;
    } else if (server->sas == Norvale::committedSASVersion) {
        // The reveal goes into the derivation, so the code depends on the secret that the hello
        // committed to.
        keys = NorvaleCrypto::deriveSessionKeys(sharedSecret, transcript, ByteView(sasReveal));
        codeAgreed_ = true;
    } else {
        keys = NorvaleCrypto::deriveSessionKeys(sharedSecret, transcript, std::nullopt);
        // The session keys stay usable, but the plain code is removed so that it cannot be shown
        // in place of the committed one.
        keys.sas.clear();
        keys.sasVersion = 0;
    }
    return Completion{std::move(*server), std::move(keys)};
}

AuthRequest ClientHandshake::codeAuth() const {
    if (!codeAgreed_) throw HandshakeError::codePairingRefused();
    return AuthRequest::make(AuthMethod::code, std::nullopt, sasReveal);
}

}  // namespace norvale
