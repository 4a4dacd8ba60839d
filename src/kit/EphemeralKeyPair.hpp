#pragma once
// A fresh P-256 key-agreement key pair per connection.
#include <memory>

#include "kit/Bytes.hpp"

using EVP_PKEY = struct evp_pkey_st;

namespace norvale {

class EphemeralKeyPair {
public:
    static constexpr size_t publicKeyLength = 65;

    // A new random key pair.
    EphemeralKeyPair();
    // From the 32-byte raw private scalar; throws CryptoError when it is not a valid P-256 key.
    explicit EphemeralKeyPair(ByteView rawPrivateKey);

    // Uncompressed X9.63: 04, X, Y.
    const Bytes& publicKey() const { return publicKey_; }

    // The raw 32-byte x-coordinate of the ECDH shared point. Throws NorvaleError::badPublicKey when the
    // peer key is not 65 bytes, does not begin with 04 or is not on the curve; a failure of the key
    // agreement itself comes as CryptoError.
    Bytes sharedSecret(ByteView peerPublicKey) const;

    // The private key, for OpenSSL calls. Immutable and shared between copies.
    EVP_PKEY* privateKey() const { return privateKey_.get(); }

private:
    void readPublicKey();

    std::shared_ptr<EVP_PKEY> privateKey_;
    Bytes publicKey_;
};

}  // namespace norvale
