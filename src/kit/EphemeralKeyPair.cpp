/*
 * Makes or imports a P-256 private key and combines it with a peer's public key by ECDH. Both
 * constructors store privateKey_ first and then call readPublicKey, which exports the public bytes
 * from that key object. sharedSecret takes a peer key through three gates before using it: its
 * encoding, its import and a public key check. Input the peer got wrong ends as badPublicKey with
 * OpenSSL's error queue emptied, while failures of the library calls go through throwCryptoError,
 * which reads that queue.
 */
#include "kit/EphemeralKeyPair.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include "kit/CryptoError.hpp"
#include "kit/NorvaleError.hpp"

namespace norvale {
namespace {

// The free function is part of the type, so these pointers carry no extra state. BN_clear_free
// also wipes the number's memory, which matters for the private scalar.
template <auto Free> struct Deleter {
    template <typename T> void operator()(T* p) const { Free(p); }
};
using PKeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using PKeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;
using BNPtr = std::unique_ptr<BIGNUM, Deleter<BN_clear_free>>;
using GroupPtr = std::unique_ptr<EC_GROUP, Deleter<EC_GROUP_free>>;
using PointPtr = std::unique_ptr<EC_POINT, Deleter<EC_POINT_free>>;
using ParamBldPtr = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD_free>>;
using ParamsPtr = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM_free>>;

constexpr const char* groupName = "prime256v1";

// Builds an EVP_PKEY from the given parameters (group plus public and/or private key).
PKeyPtr keyFromData(OSSL_PARAM_BLD* bld, int selection) {
    // On failure this function returns null and leaves OpenSSL's errors queued: the caller either
    // reports them with throwCryptoError or clears them.
    ParamsPtr params(OSSL_PARAM_BLD_to_param(bld));
    if (!params) return nullptr;
    PKeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* key = nullptr;
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
        EVP_PKEY_fromdata(ctx.get(), &key, selection, params.get()) <= 0)
        return nullptr;
    return PKeyPtr(key);
}

// Hands ownership over without copying the key. If the shared_ptr cannot allocate its control
// block, it frees the released pointer itself.
std::shared_ptr<EVP_PKEY> share(PKeyPtr key) { return std::shared_ptr<EVP_PKEY>(key.release(), EVP_PKEY_free); }

}  // namespace

EphemeralKeyPair::EphemeralKeyPair() {
    PKeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key) throwCryptoError("P-256 key generation");
    privateKey_ = share(std::move(key));
    readPublicKey();
}

EphemeralKeyPair::EphemeralKeyPair(ByteView raw) {
    if (raw.size() != 32) throw CryptoError("P-256 private key must be 32 bytes");
    GroupPtr group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
    BNPtr scalar(BN_secure_new());
    // The 32 bytes are read as a big-endian number.
    if (!group || !scalar || !BN_bin2bn(raw.data(), int(raw.size()), scalar.get())) throwCryptoError("P-256 private key");
    // The scalar must lie in [1, n-1].
    if (BN_is_zero(scalar.get()) || BN_cmp(scalar.get(), EC_GROUP_get0_order(group.get())) >= 0)
        throw CryptoError("P-256 private key out of range");
    PointPtr point(EC_POINT_new(group.get()));
    uint8_t pub[65];
    // With the last point and factor null, this computes scalar times the curve's generator, which
    // is the public point. The 65 bytes are the 04 marker plus two 32-byte coordinates.
    if (!point || !EC_POINT_mul(group.get(), point.get(), scalar.get(), nullptr, nullptr, nullptr) ||
        EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED, pub, sizeof pub, nullptr) != sizeof pub)
        throwCryptoError("P-256 public key from private key");
    ParamBldPtr bld(OSSL_PARAM_BLD_new());
    // The builder keeps references to the scalar and `pub`, so both must live until keyFromData
    // has turned it into parameters.
    if (!bld || !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, groupName, 0) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, scalar.get()) ||
        !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, pub, sizeof pub))
        throwCryptoError("P-256 key parameters");
    PKeyPtr key = keyFromData(bld.get(), EVP_PKEY_KEYPAIR);
    if (!key) throwCryptoError("P-256 key import");
    privateKey_ = share(std::move(key));
    readPublicKey();
}

void EphemeralKeyPair::readPublicKey() {
    publicKey_.assign(publicKeyLength, 0);
    size_t length = 0;
    // The point format is set before the export because a compressed point would have another
    // length and first byte, which the check below refuses.
    if (EVP_PKEY_set_utf8_string_param(privateKey_.get(), OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT, "uncompressed") <= 0 ||
        EVP_PKEY_get_octet_string_param(privateKey_.get(), OSSL_PKEY_PARAM_PUB_KEY, publicKey_.data(), publicKey_.size(),
                                        &length) <= 0)
        throwCryptoError("P-256 public key export");
    if (length != publicKeyLength || publicKey_[0] != 0x04) throw CryptoError("P-256 public key export: unexpected form");
}

Bytes EphemeralKeyPair::sharedSecret(ByteView peer) const {
    // OpenSSL also accepts compressed and hybrid encodings; the protocol allows only the uncompressed one.
    if (peer.size() != publicKeyLength || peer[0] != 0x04) throw NorvaleError::badPublicKey();
    ParamBldPtr bld(OSSL_PARAM_BLD_new());
    if (!bld || !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, groupName, 0) ||
        !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, peer.data(), peer.size()))
        throwCryptoError("P-256 peer key parameters");
    PKeyPtr peerKey = keyFromData(bld.get(), EVP_PKEY_PUBLIC_KEY);
    if (!peerKey) {
        // The rejection is reported as the peer's fault, so its queue entries must not surface in
        // a later CryptoError.
        ERR_clear_error();
        throw NorvaleError::badPublicKey();
    }
    PKeyCtxPtr check(EVP_PKEY_CTX_new_from_pkey(nullptr, peerKey.get(), nullptr));
    if (!check) throwCryptoError("P-256 peer key check");
    // This confirms that the point is a usable public key on the curve before the private scalar
    // is applied to it.
    if (EVP_PKEY_public_check(check.get()) != 1) {
        ERR_clear_error();
        throw NorvaleError::badPublicKey();
    }

    PKeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, privateKey_.get(), nullptr));
    Bytes secret(32);
    // `length` goes in as the buffer's capacity and comes back as the number of bytes written,
    // hence the comparison after the derivation.
    size_t length = secret.size();
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) <= 0 || EVP_PKEY_derive_set_peer(ctx.get(), peerKey.get()) <= 0 ||
        EVP_PKEY_derive(ctx.get(), secret.data(), &length) <= 0 || length != secret.size())
        throwCryptoError("ECDH key agreement");
    return secret;
}

}  // namespace norvale
