#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <limits>
#include <utility>

#include "kit/NorvaleCrypto.hpp"
#include "kit/NorvaleError.hpp"
#include "kit/RecordCipher.hpp"

using namespace norvale;

namespace {

SymmetricKey keyOf(uint8_t fill) {
    SymmetricKey k;
    k.fill(fill);
    return k;
}

// Independent one-shot AES-256-GCM with an explicit counter nonce, to check which nonce a record used.
Bytes referenceSeal(const SymmetricKey& key, uint64_t counter, ByteView plaintext) {
    uint8_t nonce[12] = {};
    be::write64(nonce + 4, counter);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    Bytes out(plaintext.size() + 16);
    int n = 0;
    EXPECT_EQ(EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), nonce), 1);
    if (!plaintext.empty()) {
        EXPECT_EQ(EVP_EncryptUpdate(ctx, out.data(), &n, plaintext.data(), int(plaintext.size())), 1);
    }
    EXPECT_EQ(EVP_EncryptFinal_ex(ctx, out.data() + plaintext.size(), &n), 1);
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.data() + plaintext.size()), 1);
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

template <typename F> NorvaleError errorOf(F f) {
    try {
        f();
    } catch (const NorvaleError& e) {
        return e;
    }
    ADD_FAILURE() << "no error";
    return NorvaleError::closed();
}

}  // namespace

// The first nonce is twelve zero bytes, so the first records of a zero-key cipher are the published
// AES-256-GCM vectors (GCM test cases 13 and 14: zero key, zero IV).
TEST(RecordCipher, FirstRecordMatchesPublishedVectors) {
    RecordCipher empty(keyOf(0));
    EXPECT_EQ(empty.seal({}), (Bytes{0x53, 0x0f, 0x8a, 0xfb, 0xc7, 0x45, 0x36, 0xb9,
                                     0xa9, 0x63, 0xb4, 0xf1, 0xc4, 0xcb, 0x73, 0x8b}));
    RecordCipher block(keyOf(0));
    EXPECT_EQ(block.seal(Bytes(16, 0)),
              (Bytes{0xce, 0xa7, 0x40, 0x3d, 0x4d, 0x60, 0x6b, 0x6e, 0x07, 0x4e, 0xc5, 0xd3, 0xba, 0xf3, 0x9d, 0x18,
                     0xd0, 0xd1, 0xc8, 0xa7, 0x99, 0x99, 0x6b, 0xf0, 0x26, 0x5b, 0x98, 0xb5, 0xd4, 0x8a, 0xb9, 0x19}));
}

TEST(RecordCipher, NoncesCountUpBigEndian) {
    const SymmetricKey key = keyOf(0x5a);
    RecordCipher cipher(key);
    const Bytes plain = toBytes("frame");
    for (uint64_t i = 0; i < 3; ++i) {
        EXPECT_EQ(cipher.seal(plain), referenceSeal(key, i, plain)) << i;
        EXPECT_EQ(cipher.sequence(), i + 1);
    }
    RecordCipher late(key, 0x0102030405060708);
    EXPECT_EQ(late.seal(plain), referenceSeal(key, 0x0102030405060708, plain));
}

TEST(RecordCipher, SealAppendsBehindWhatTheBufferHolds) {
    RecordCipher into(keyOf(3)), alone(keyOf(3));
    Bytes out = toBytes("head");
    into.seal(toBytes("frame"), out);
    Bytes expected = toBytes("head");
    append(expected, alone.seal(toBytes("frame")));
    EXPECT_EQ(out, expected);
    EXPECT_EQ(into.sequence(), 1u);
}

// A record sealed from parts is the record of the parts joined, wherever the cuts fall: inside an
// AES block, on block edges, at either end, or leaving an empty part between.
TEST(RecordCipher, PartsSealAsTheirJoinedPlaintext) {
    const SymmetricKey key = keyOf(9);
    Bytes whole(1000);
    for (size_t i = 0; i < whole.size(); ++i) whole[i] = uint8_t(i * 31 + 7);
    const std::pair<size_t, size_t> cuts[] = {{17, 17}, {16, 32}, {0, 0}, {1000, 1000}, {5, 600}, {1, 999}};
    uint64_t counter = 0;
    RecordCipher cipher(key);
    for (auto [a, b] : cuts) {
        const ByteView all(whole);
        Bytes out = toBytes("frame header");
        cipher.seal({all.subspan(0, a), all.subspan(a, b - a), all.subspan(b)}, out);
        Bytes expected = toBytes("frame header");
        append(expected, referenceSeal(key, counter++, whole));
        EXPECT_EQ(out, expected) << "cut at " << a << " and " << b;
    }
}

TEST(RecordCipher, OpenFailuresAndCounter) {
    const SymmetricKey key = keyOf(1);
    RecordCipher sender(key);
    const Bytes r0 = sender.seal(toBytes("zero")), r1 = sender.seal(toBytes("one"));

    RecordCipher receiver(key);
    // Too short for a tag: no nonce is taken.
    EXPECT_EQ(errorOf([&] { receiver.open(Bytes(15, 0)); }), NorvaleError::decryptFailed());
    EXPECT_EQ(receiver.sequence(), 0u);
    // A bad tag takes the nonce: the counter stays in step with the sender's.
    EXPECT_EQ(errorOf([&] { receiver.open(Bytes(16, 0)); }), NorvaleError::decryptFailed());
    EXPECT_EQ(receiver.sequence(), 1u);
    // Record 0 was sealed with nonce 0, but this receiver is now at 1.
    EXPECT_EQ(errorOf([&] { receiver.open(r0); }), NorvaleError::decryptFailed());

    // Out of order fails; in order succeeds.
    RecordCipher shuffled(key);
    EXPECT_THROW(shuffled.open(r1), NorvaleError);
    RecordCipher ordered(key);
    EXPECT_EQ(toString(ordered.open(r0)), "zero");
    EXPECT_EQ(toString(ordered.open(r1)), "one");

    // Any flipped bit, in the ciphertext or in the tag, fails; so does another key.
    for (size_t at : {size_t(0), r0.size() - 1}) {
        Bytes tampered = r0;
        tampered[at] ^= 0x80;
        RecordCipher fresh(key);
        EXPECT_THROW(fresh.open(tampered), NorvaleError) << at;
    }
    RecordCipher otherKey(keyOf(2));
    EXPECT_THROW(otherKey.open(r0), NorvaleError);
}

TEST(RecordCipher, EmptyAndLargeRecords) {
    RecordCipher sender(keyOf(3)), receiver(keyOf(3));
    const Bytes sealedEmpty = sender.seal({});
    EXPECT_EQ(sealedEmpty.size(), 16u);
    EXPECT_TRUE(receiver.open(sealedEmpty).empty());
    const Bytes big = NorvaleCrypto::randomBytes(1 << 20);
    const Bytes sealed = sender.seal(big);
    EXPECT_EQ(sealed.size(), big.size() + 16);
    EXPECT_EQ(receiver.open(sealed), big);
}

TEST(RecordCipher, MovedCipherKeepsItsCounter) {
    RecordCipher sender(keyOf(4)), receiver(keyOf(4));
    receiver.open(sender.seal(toBytes("a")));
    RecordCipher moved = std::move(sender);
    RecordCipher assigned(keyOf(9));
    assigned = std::move(moved);
    EXPECT_EQ(toString(receiver.open(assigned.seal(toBytes("b")))), "b");
}

// A counter that would pass 2^64 - 1 refuses to seal or open rather than wrap to a used nonce.
TEST(RecordCipher, RefusesToWrapTheCounter) {
    constexpr uint64_t max = std::numeric_limits<uint64_t>::max();
    const SymmetricKey key = keyOf(5);
    RecordCipher sender(key, max - 1), receiver(key, max - 1);
    const Bytes plain = toBytes("last");
    const Bytes last = sender.seal(plain);
    EXPECT_EQ(last, referenceSeal(key, max - 1, plain));
    EXPECT_EQ(receiver.open(last), plain);
    EXPECT_EQ(sender.sequence(), max);

    EXPECT_EQ(errorOf([&] { sender.seal(plain); }), NorvaleError::counterExhausted());
    EXPECT_EQ(errorOf([&] { receiver.open(last); }), NorvaleError::counterExhausted());
    EXPECT_EQ(sender.sequence(), max);
    EXPECT_EQ(receiver.sequence(), max);
}
