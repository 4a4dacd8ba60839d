/*
 * Wraps OpenSSL's digest, HKDF and MAC calls for a handshake and keeps no state between calls.
 * Both hellos are condensed into one transcript hash, which then salts the HKDF over the shared
 * secret, giving a key for each direction and a six-digit code. The same hash goes into the
 * sign-in proofs, so keys, code and proofs all depend on the exact hellos. An OpenSSL failure ends
 * in throwCryptoError, not in a partial result.
 */
#include "kit/NorvaleCrypto.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <cstdio>
#include <memory>

#include "kit/CryptoError.hpp"
#include "kit/Norvale.hpp"
#include "kit/ProtocolLabels.hpp"

namespace norvale {
namespace {

// Makes an OpenSSL free function a stateless unique_ptr deleter, so a context is released even
// when an exception leaves the function.
template <auto Free> struct Deleter {
    template <typename T> void operator()(T* p) const { Free(p); }
};

// OpenSSL wants a non-null pointer even for an empty buffer.
void* ptr(ByteView b) {
    static uint8_t empty = 0;
    // The const is cast away because OSSL_PARAM constructors take a plain void*; the calls here
    // only read through it.
    return b.empty() ? &empty : const_cast<uint8_t*>(b.data());
}

}  // namespace

Bytes NorvaleCrypto::randomBytes(size_t count) {
    Bytes out(count);
    if (count > 0 && RAND_bytes(out.data(), int(count)) != 1) throwCryptoError("random bytes");
    return out;
}

Bytes NorvaleCrypto::sha256(ByteView data) {
    Bytes out(32);
    if (!EVP_Digest(ptr(data), data.size(), out.data(), nullptr, EVP_sha256(), nullptr)) throwCryptoError("SHA-256");
    return out;
}

Bytes NorvaleCrypto::transcriptHash(ByteView clientHello, ByteView serverHello) {
    std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX_free>> ctx(EVP_MD_CTX_new());
    uint8_t length[4];
    Bytes out(32);
    // A null context or a failed step turns ok false and skips the later steps, so one check
    // before the final digest covers them all.
    bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) &&
              EVP_DigestUpdate(ctx.get(), labels::transcript.data(), labels::transcript.size());
    for (ByteView hello : {clientHello, serverHello}) {
        // The length marks where each hello ends: without it "ab" + "c" and "a" + "bc" would hash
        // alike.
        be::write32(length, uint32_t(hello.size()));
        ok = ok && EVP_DigestUpdate(ctx.get(), length, 4) && EVP_DigestUpdate(ctx.get(), ptr(hello), hello.size());
    }
    if (!ok || !EVP_DigestFinal_ex(ctx.get(), out.data(), nullptr)) throwCryptoError("transcript hash");
    return out;
}

Bytes NorvaleCrypto::hkdf(ByteView ikm, ByteView salt, ByteView info, size_t length) {
    std::unique_ptr<EVP_KDF, Deleter<EVP_KDF_free>> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    // A failed fetch leaves the context null too, so a single check covers both.
    std::unique_ptr<EVP_KDF_CTX, Deleter<EVP_KDF_CTX_free>> ctx(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
    if (!ctx) throwCryptoError("HKDF");
    char digest[] = "SHA256";
    // Length 0 for the digest name lets OpenSSL measure the string itself. The parameters only
    // point at the inputs, which must live until the derive call.
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, ptr(ikm), ikm.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, ptr(salt), salt.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, ptr(info), info.size()),
        OSSL_PARAM_construct_end(),
    };
    Bytes out(length);
    // HKDF with SHA-256 yields at most 255 * 32 = 8160 bytes; a longer request fails here and
    // throws.
    if (length > 0 && EVP_KDF_derive(ctx.get(), out.data(), length, params) <= 0) throwCryptoError("HKDF");
    return out;
}

Bytes NorvaleCrypto::hkdf(ByteView ikm, ByteView salt, std::string_view info, size_t length) {
    return hkdf(ikm, salt, view(info), length);
}

std::string NorvaleCrypto::sasDigits(ByteView fourBytes) {
    // The view must hold at least four bytes. For example 00 0F 42 47 reads as 1000007, leaves 7
    // and is printed as "000007".
    const uint32_t value = be::read32(fourBytes.data()) % 1000000;
    char digits[8];
    std::snprintf(digits, sizeof digits, "%06u", unsigned(value));
    return digits;
}

std::string NorvaleCrypto::committedSAS(ByteView sharedSecret, ByteView transcriptHash, ByteView reveal) {
    // The reveal follows the label in info, so the code changes with the reveal even when secret
    // and transcript stay the same.
    Bytes info = toBytes(labels::committedSAS);
    append(info, reveal);
    return sasDigits(hkdf(sharedSecret, transcriptHash, ByteView(info), 4));
}

SessionKeys NorvaleCrypto::deriveSessionKeys(ByteView sharedSecret, ByteView transcriptHash,
                                             std::optional<ByteView> sasReveal) {
    // One 64-byte output is cut in two, so each direction has its own key. Both ends must keep
    // this order, or neither could open the other's records.
    const Bytes okm = hkdf(sharedSecret, transcriptHash, labels::sessionKeys, 64);
    SessionKeys keys;
    keys.transcriptHash.assign(transcriptHash.begin(), transcriptHash.end());
    std::copy(okm.begin(), okm.begin() + 32, keys.clientToHost.begin());
    std::copy(okm.begin() + 32, okm.end(), keys.hostToClient.begin());
    // Both ends must take the same branch, or their codes differ.
    if (sasReveal) {
        keys.sas = committedSAS(sharedSecret, transcriptHash, *sasReveal);
        keys.sasVersion = 2;
    } else {
        keys.sas = sasDigits(hkdf(sharedSecret, transcriptHash, labels::sas, 4));
        keys.sasVersion = 1;
    }
    return keys;
}

Bytes NorvaleCrypto::sasCommitment(ByteView reveal) {
    Bytes input = toBytes(labels::commitment);
    append(input, reveal);
    return sha256(input);
}

bool NorvaleCrypto::verifySASReveal(ByteView reveal, ByteView commitment) {
    if (reveal.size() != Norvale::sasRevealLength) return false;
    return constantTimeEqual(sasCommitment(reveal), commitment);
}

bool NorvaleCrypto::constantTimeEqual(ByteView a, ByteView b) {
    if (a.size() != b.size()) return false;
    // Two empty views are equal, and CRYPTO_memcmp is not handed their possibly null pointers.
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

Bytes NorvaleCrypto::hmacSHA256(ByteView key, ByteView data) {
    Bytes out(32);
    size_t length = 0;
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, ptr(key), key.size(), static_cast<const unsigned char*>(ptr(data)), data.size(),
                   out.data(), out.size(), &length) ||
        length != out.size())
        throwCryptoError("HMAC-SHA256");
    return out;
}

Bytes NorvaleCrypto::proof(ByteView key, ByteView transcriptHash, NorvaleRole role) {
    // The role is part of the message, so one side's proof does not pass as the other's.
    Bytes message(transcriptHash.begin(), transcriptHash.end());
    append(message, view(rawValue(role)));
    return hmacSHA256(key, message);
}

// Recomputes the expected proof and compares in constant time, so timing does not tell how much of
// a candidate matched.
bool NorvaleCrypto::verifyProof(ByteView candidate, ByteView key, ByteView transcriptHash, NorvaleRole role) {
    return constantTimeEqual(candidate, proof(key, transcriptHash, role));
}

std::string NorvaleCrypto::formatSAS(std::string_view sas) {
    if (sas.size() != 6) return std::string(sas);
    return std::string(sas.substr(0, 3)) + " " + std::string(sas.substr(3));
}

}  // namespace norvale
