#include "kit/RecordCipher.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <climits>
#include <limits>
#include <utility>

#include "kit/CryptoError.hpp"
#include "kit/NorvaleError.hpp"

namespace norvale {
namespace {

// Fetched once: initialising with an implicit cipher would look the provider up again.
const EVP_CIPHER* aes256gcm() {
    static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    if (!cipher) throwCryptoError("AES-256-GCM fetch");
    return cipher;
}

// EVP updates take an int length; records stay far below, but never let a length wrap.
bool update(EVP_CIPHER_CTX* ctx, uint8_t* out, const uint8_t* in, size_t length) {
    constexpr size_t chunk = size_t(1) << 30;
    while (length > 0) {
        const size_t n = std::min(length, chunk);
        int written = 0;
        if (EVP_CipherUpdate(ctx, out, &written, in, int(n)) != 1 || size_t(written) != n) return false;
        out += n;
        in += n;
        length -= n;
    }
    return true;
}

}  // namespace

RecordCipher::RecordCipher(const SymmetricKey& key, uint64_t sequence) : sequence_(sequence) {
    ctx_ = EVP_CIPHER_CTX_new();
    // The key schedule is computed here once; records only set a new nonce.
    if (!ctx_ || EVP_CipherInit_ex(ctx_, aes256gcm(), nullptr, key.data(), nullptr, 1) != 1) {
        EVP_CIPHER_CTX_free(ctx_);
        throwCryptoError("AES-256-GCM key setup");
    }
}

RecordCipher::~RecordCipher() { EVP_CIPHER_CTX_free(ctx_); }

RecordCipher::RecordCipher(RecordCipher&& other) noexcept
    : ctx_(std::exchange(other.ctx_, nullptr)), sequence_(other.sequence_) {}

RecordCipher& RecordCipher::operator=(RecordCipher&& other) noexcept {
    if (this != &other) {
        EVP_CIPHER_CTX_free(ctx_);
        ctx_ = std::exchange(other.ctx_, nullptr);
        sequence_ = other.sequence_;
    }
    return *this;
}

void RecordCipher::nextNonce(uint8_t* nonce) {
    // Taking the nonce at 2^64 - 1 would wrap the counter to 0 and repeat nonce 0, which breaks
    // AES-GCM's confidentiality and authenticity: refuse instead.
    if (sequence_ == std::numeric_limits<uint64_t>::max()) throw NorvaleError::counterExhausted();
    be::write32(nonce, 0);
    be::write64(nonce + 4, sequence_);
    ++sequence_;
}

Bytes RecordCipher::seal(ByteView plaintext) {
    Bytes out;
    seal(plaintext, out);
    return out;
}

void RecordCipher::seal(ByteView plaintext, Bytes& out) { seal({plaintext}, out); }

void RecordCipher::seal(std::initializer_list<ByteView> parts, Bytes& out) {
    uint8_t nonce[nonceLength];
    nextNonce(nonce);
    size_t length = 0;
    for (ByteView part : parts) length += part.size();
    const size_t start = out.size();
    out.resize(start + length + tagLength);
    uint8_t* sealed = out.data() + start;
    bool ok = EVP_CipherInit_ex(ctx_, nullptr, nullptr, nullptr, nonce, 1) == 1;
    // GCM is a stream: parts of any length continue one another.
    for (ByteView part : parts) {
        ok = ok && update(ctx_, sealed, part.data(), part.size());
        sealed += part.size();
    }
    int finalLength = 0;
    if (!ok || EVP_CipherFinal_ex(ctx_, sealed, &finalLength) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_GET_TAG, int(tagLength), sealed) != 1)
        throwCryptoError("AES-256-GCM seal");
}

Bytes RecordCipher::open(ByteView sealed) {
    if (sealed.size() < tagLength) throw NorvaleError::decryptFailed();
    uint8_t nonce[nonceLength];
    nextNonce(nonce);
    const size_t length = sealed.size() - tagLength;
    Bytes out(length);
    int finalLength = 0;
    if (EVP_CipherInit_ex(ctx_, nullptr, nullptr, nullptr, nonce, 0) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_SET_TAG, int(tagLength), const_cast<uint8_t*>(sealed.data() + length)) != 1 ||
        !update(ctx_, out.data(), sealed.data(), length) ||
        EVP_CipherFinal_ex(ctx_, out.data() + length, &finalLength) != 1) {
        ERR_clear_error();
        throw NorvaleError::decryptFailed();
    }
    return out;
}

}  // namespace norvale
