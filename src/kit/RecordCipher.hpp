#pragma once
// AES-256-GCM for one direction of one connection. The 12-byte nonce is an implicit counter (four
// zero bytes, then the sequence big-endian) that never travels, so both ends must seal and open in
// the same order. The OpenSSL context keeps its key schedule; each record changes only the nonce.
#include <cstdint>
#include <initializer_list>

#include "kit/Bytes.hpp"
#include "kit/SessionKeys.hpp"

using EVP_CIPHER_CTX = struct evp_cipher_ctx_st;

namespace norvale {

class RecordCipher {
public:
    static constexpr size_t tagLength = 16;
    static constexpr size_t nonceLength = 12;

    explicit RecordCipher(const SymmetricKey& key, uint64_t sequence = 0);
    ~RecordCipher();
    RecordCipher(RecordCipher&& other) noexcept;
    RecordCipher& operator=(RecordCipher&& other) noexcept;
    RecordCipher(const RecordCipher&) = delete;
    RecordCipher& operator=(const RecordCipher&) = delete;

    // Ciphertext followed by the 16-byte tag.
    Bytes seal(ByteView plaintext);
    // The same appended to `out` (which `plaintext` must not lie in), so that a sender can write
    // its frame header first and never copy the sealed record to frame it.
    void seal(ByteView plaintext, Bytes& out);
    // One record whose plaintext is the parts one after the other, read where they lie: a video
    // record's header and its image are sealed without first being joined.
    void seal(std::initializer_list<ByteView> parts, Bytes& out);
    // Throws NorvaleError::decryptFailed for fewer than 16 bytes (no nonce taken) or a record that
    // fails authentication (the nonce stays taken).
    Bytes open(ByteView sealed);

    // Nonces taken so far, failed opens included. Once it reaches 2^64 - 1 the next nonce would wrap
    // to a used one, so seal and open refuse with NorvaleError::counterExhausted.
    uint64_t sequence() const { return sequence_; }

private:
    void nextNonce(uint8_t* nonce);

    EVP_CIPHER_CTX* ctx_ = nullptr;
    uint64_t sequence_ = 0;
};

}  // namespace norvale
