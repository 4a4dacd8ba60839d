/*
 * Answers a client hello on the host's side. The hello is decoded and checked, the server hello is
 * encoded once, and the session keys come from the shared secret and a hash over both byte
 * strings. The result keeps that secret and the client's commitment, so that a reveal arriving
 * later can still yield the committed code.
 */
#include "kit/HostHandshake.hpp"

#include "kit/Base64.hpp"
#include "kit/HandshakeError.hpp"
#include "kit/Norvale.hpp"
#include "kit/NorvaleCrypto.hpp"
#include "kit/NorvaleJSON.hpp"

namespace norvale {
namespace {

Bytes decodeExactly(const std::string& text, size_t length) {
    auto bytes = base64::decode(text);
    if (!bytes || bytes->size() != length) throw HandshakeError::malformedHello();
    return std::move(*bytes);
}

}  // namespace

std::optional<std::string> HostHandshake::Result::committedSAS(ByteView reveal) const {
    if (!sasCommitment || !NorvaleCrypto::verifySASReveal(reveal, *sasCommitment)) return std::nullopt;
    return NorvaleCrypto::committedSAS(sharedSecret, keys.transcriptHash, reveal);
}

HostHandshake::Result HostHandshake::respond(ByteView clientHelloData, const std::string& hostID,
                                             const std::string& name, const std::string& model,
                                             const std::string& os, const std::string& app,
                                             const EphemeralKeyPair& keyPair, ByteView nonce) {
    auto hello = NorvaleJSON::tryDecode<ClientHello>(clientHelloData);
    if (!hello || hello->t != "hello" || hello->role != "client") throw HandshakeError::malformedHello();
    // Checked before the key and nonce, so a peer of another version is told about the version
    // rather than about a malformed field.
    if (hello->v != Norvale::protocolVersion) throw HandshakeError::unsupportedVersion(hello->v);
    Bytes clientPublicKey = decodeExactly(hello->pub, EphemeralKeyPair::publicKeyLength);
    // Only the form is checked and the bytes are dropped: the nonce takes part in the keys through
    // the transcript, which covers the whole client hello.
    decodeExactly(hello->nonce, 32);
    std::optional<Bytes> commitment;
    if (hello->commit) commitment = decodeExactly(*hello->commit, 32);
    Bytes sharedSecret = keyPair.sharedSecret(clientPublicKey);

    auto serverHello = ServerHello::make(hostID, name, model, os, app, keyPair.publicKey(), nonce,
                                         Norvale::committedSASVersion, Norvale::protocolVersion);
    Bytes serverHelloData = NorvaleJSON::encode(serverHello);
    // Hashes the hello as received, not encoded again, because a change in key order or spacing
    // would give other session keys.
    Bytes transcript = NorvaleCrypto::transcriptHash(clientHelloData, serverHelloData);
    SessionKeys keys = NorvaleCrypto::deriveSessionKeys(sharedSecret, transcript, std::nullopt);
    return Result{std::move(*hello), std::move(serverHelloData), std::move(keys), std::move(commitment),
                  std::move(sharedSecret)};
}

Bytes HostHandshake::versionErrorData(int64_t clientVersion) {
    ErrorMessage error;
    error.code = "version";
    error.msg = "This computer runs Norvale protocol v" + std::to_string(Norvale::protocolVersion) + "; the app uses v" +
                std::to_string(clientVersion) + ". Update both apps.";
    return NorvaleJSON::encode(error);
}

}  // namespace norvale
