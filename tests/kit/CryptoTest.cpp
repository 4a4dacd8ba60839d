/*
 * Runs the crypto functions against published test vectors and fixed answers, and checks relations
 * between results where the inputs are random. The helpers at the top turn hex text into bytes and
 * back, so a failed comparison prints readable digits. Later tests build on what earlier ones pin
 * down: vectors for key derivation and agreement come first, then bad input, and last a full run
 * from two key pairs through a shared secret and session keys to sealed records. The tests share
 * only constants, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "kit/CryptoError.hpp"
#include "kit/EphemeralKeyPair.hpp"
#include "kit/NorvaleCrypto.hpp"
#include "kit/NorvaleError.hpp"
#include "kit/RecordCipher.hpp"

using namespace norvale;

namespace {

// Reads two digits at a time, so "0aff" gives {0x0a, 0xff}. An odd last digit is dropped, because
// the loop needs i + 1 to be in range. std::stoul throws on a pair that does not start with a
// number, and for the constants below that would happen during static initialization, before a
// test runs.
Bytes hex(std::string_view h) {
    Bytes out;
    for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(uint8_t(std::stoul(std::string(h.substr(i, 2)), nullptr, 16)));
    return out;
}

// The end is excluded: range(0xf0, 0xfa) gives the ten bytes f0 to f9. The counter is an int so
// that `to` can be 0x100, as in range(0xb0, 0x100), which ends in ff; a uint8_t counter would wrap
// to 0 and never reach it.
Bytes range(int from, int to) {
    Bytes out;
    for (int i = from; i < to; ++i) out.push_back(uint8_t(i));
    return out;
}

Bytes repeat(uint8_t b, size_t n) { return Bytes(n, b); }

// Gives two lower-case digits per byte, high half first: 0xa5 has 10 and 5, so it becomes "a5".
// Expected values are compared as text and must therefore be in lower case too.
std::string hexOf(ByteView b) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (uint8_t v : b) s += {digits[v >> 4], digits[v & 15]};
    return s;
}

// RFC 5903 section 8.1 (ECDH over P-256).
const Bytes rfc5903PrivateI = hex("c88f01f510d9ac3f70a292daa2316de544e9aab8afe84049c62a9c57862d1433");
// An uncompressed point: the marker byte 04, then X and Y with 32 bytes each, 65 in all. The two
// literals join into one string of 130 digits.
const Bytes rfc5903PublicI = hex("04dad0b65394221cf9b051e1feca5787d098dfe637fc90b9ef945d0c3772581180"
                                 "5271a0461cdb8252d61f1c456fa3e59ab1f45b33accf5f58389e0577b8990bb3");
const Bytes rfc5903PrivateR = hex("c6ef9c5d78ae012a011164acb397ce2088685d8f06bf9be0b283ab46476bee53");
const Bytes rfc5903PublicR = hex("04d12dfb5289c8d4f81208b70270398c342296970a0bccb74c736fc7554494bf63"
                                 "56fbf3ca366cc23e8157854c13c58d6aac23f046ada30f8353e74f33039872ab");
// 32 bytes, the X coordinate of the shared point alone, without marker or Y.
const Bytes rfc5903Shared = hex("d6840f6b42f6edafd13116e0e12565202fef8e9ece7dce03812464d04b9442de");

}  // namespace

TEST(NorvaleCrypto, HKDFMatchesRFC5869) {
    // `length` counts output bytes, so the 42-byte results are 84 digits long. With 32 bytes per
    // SHA-256 block, 42 bytes take two blocks and 82 take three, which exercises the chaining
    // between blocks and the cut of the last one. The third case has neither salt nor info.
    struct Case { Bytes ikm, salt, info; size_t length; const char* okm; };
    const std::vector<Case> cases{
        {repeat(0x0b, 22), range(0, 13), range(0xf0, 0xfa), 42,
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        {range(0, 0x50), range(0x60, 0xb0), range(0xb0, 0x100), 82,
         "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09"
         "da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
        {repeat(0x0b, 22), {}, {}, 42,
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
    };
    // ByteView picks the form of hkdf that takes the info as raw bytes; the text form is compared
    // with it below.
    for (const auto& c : cases) EXPECT_EQ(hexOf(NorvaleCrypto::hkdf(c.ikm, c.salt, ByteView(c.info), c.length)), c.okm);
    // The text form hashes the UTF-8 bytes of the info.
    EXPECT_EQ(NorvaleCrypto::hkdf(repeat(1, 32), {}, std::string_view("caf\xC3\xA9"), 16),
              NorvaleCrypto::hkdf(repeat(1, 32), {}, ByteView(toBytes("caf\xC3\xA9")), 16));
}

TEST(NorvaleCrypto, HMACMatchesRFC4231) {
    // Key lengths lie on both sides of SHA-256's 64-byte block: 4, 20 and 25 bytes are padded,
    // while 131 bytes are hashed down first.
    struct Case { Bytes key, data; const char* mac; };
    const std::vector<Case> cases{
        {repeat(0x0b, 20), toBytes("Hi There"), "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {toBytes("Jefe"), toBytes("what do ya want for nothing?"),
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {repeat(0xaa, 20), repeat(0xdd, 50), "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {range(1, 26), repeat(0xcd, 50), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {repeat(0xaa, 131), toBytes("Test Using Larger Than Block-Size Key - Hash Key First"),
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    for (const auto& c : cases) EXPECT_EQ(hexOf(NorvaleCrypto::hmacSHA256(c.key, c.data)), c.mac);
}

// Pins the whole key schedule (labels, length prefixes, key split, both codes, commitment, proofs):
// the other end of the protocol computes exactly these bytes.
TEST(NorvaleCrypto, KeyScheduleGoldenValues) {
    // The hash covers these exact bytes, not the parsed JSON, so a changed space or key order
    // would change each value below that depends on th.
    const Bytes clientHello = toBytes(R"({"t":"hello","role":"client"})");
    const Bytes serverHello = toBytes(R"({"t":"hello","role":"host"})");
    const Bytes th = NorvaleCrypto::transcriptHash(clientHello, serverHello);
    EXPECT_EQ(hexOf(th), "f5b5496f70604bfbd37c8e04e57f989ad134501dbdd6ebb007077c5d126cf5dc");
    // Swapping the hellos changes the hash: the lengths and order are bound in.
    EXPECT_NE(NorvaleCrypto::transcriptHash(serverHello, clientHello), th);

    const Bytes shared = range(1, 33);
    // Without a reveal the keys come with a version 1 code; passing one, as further down, gives
    // version 2.
    const SessionKeys plain = NorvaleCrypto::deriveSessionKeys(shared, th, std::nullopt);
    EXPECT_EQ(hexOf(plain.clientToHost), "46e5fcbd8f5a899ae52b999df95edd2e8730707a722ed299ce2011f6db64a224");
    EXPECT_EQ(hexOf(plain.hostToClient), "7b1147473e0c6b9d2b059b5f70500a5fef0f33af1f124437da5fa7b27a80acf7");
    EXPECT_EQ(plain.sas, "803236");
    EXPECT_EQ(plain.sasVersion, 1);
    EXPECT_EQ(plain.formattedSAS(), "803 236");
    EXPECT_EQ(plain.transcriptHash, th);

    const Bytes reveal = repeat(0x42, 32);
    const SessionKeys committed = NorvaleCrypto::deriveSessionKeys(shared, th, ByteView(reveal));
    // The reveal changes the short code only. The traffic keys stay equal to those derived without
    // it, so both versions encrypt alike.
    EXPECT_EQ(committed.clientToHost, plain.clientToHost);
    EXPECT_EQ(committed.hostToClient, plain.hostToClient);
    EXPECT_EQ(committed.sas, "272905");
    EXPECT_EQ(committed.sasVersion, 2);
    // Calling the code function directly must agree with what deriveSessionKeys stored for the
    // same three inputs.
    EXPECT_EQ(NorvaleCrypto::committedSAS(shared, th, reveal), "272905");
    EXPECT_EQ(hexOf(NorvaleCrypto::sasCommitment(reveal)),
              "4a9aab69abbf17b4afddbdeae15c7c7685ccfc951e10d81de94f673d3745371a");

    const Bytes token = repeat(7, 32);
    // Token and transcript are the same for both proofs; the role alone makes them differ, so one
    // end's proof cannot be sent back as the other's.
    const Bytes clientProof = NorvaleCrypto::proof(token, th, NorvaleRole::client);
    const Bytes hostProof = NorvaleCrypto::proof(token, th, NorvaleRole::host);
    EXPECT_EQ(hexOf(clientProof), "c2fcda5b90e6a578515c9112ecdd5b860d397e86de4bea5818e8109930d42b8a");
    EXPECT_EQ(hexOf(hostProof), "f270b0a4aeb96468d223999fa855a272dfff30b04e405634d764d6b1c1b4664c");
}

TEST(NorvaleCrypto, ProofVerification) {
    // Fresh random values are enough here, since the checks compare results with each other and
    // not with fixed bytes.
    const Bytes token = NorvaleCrypto::randomBytes(32), th = NorvaleCrypto::randomBytes(32);
    const Bytes good = NorvaleCrypto::proof(token, th, NorvaleRole::client);
    EXPECT_TRUE(NorvaleCrypto::verifyProof(good, token, th, NorvaleRole::client));
    EXPECT_FALSE(NorvaleCrypto::verifyProof(good, token, th, NorvaleRole::host));
    EXPECT_FALSE(NorvaleCrypto::verifyProof(good, NorvaleCrypto::randomBytes(32), th, NorvaleRole::client));
    // The 31 bytes present are all correct, so only the length can make this fail. A check that
    // compared just the bytes it was given would accept it, and the empty proof below as well.
    EXPECT_FALSE(NorvaleCrypto::verifyProof(ByteView(good).first(31), token, th, NorvaleRole::client));
    EXPECT_FALSE(NorvaleCrypto::verifyProof({}, token, th, NorvaleRole::client));
}

TEST(NorvaleCrypto, CodeDigitsAndFormatting) {
    // The four bytes are a big-endian number, and the code is its last six decimal digits with
    // leading zeros kept. FF FF FF FF is 4,294,967,295, which leaves 967295; 1,000,000 leaves 0,
    // shown as "000000". The top value also shows that the number is taken as unsigned.
    struct Digits { Bytes four; const char* sas; };
    for (const auto& c : std::vector<Digits>{{{0x00, 0x0F, 0x42, 0x40}, "000000"},   // 1,000,000
                                             {{0x3B, 0x9A, 0xCA, 0x00}, "000000"},   // 1,000,000,000
                                             {{0x00, 0x00, 0x00, 0x07}, "000007"},
                                             {{0x00, 0x01, 0xE2, 0x40}, "123456"},
                                             {{0xFF, 0xFF, 0xFF, 0xFF}, "967295"}})
        EXPECT_EQ(NorvaleCrypto::sasDigits(c.four), c.sas);

    // Six characters get a space after the third; other lengths come back unchanged. Only the
    // length counts, so letters are split as well.
    struct Format { const char* in; const char* out; };
    for (auto c : {Format{"012345", "012 345"}, Format{"12345", "12345"}, Format{"1234567", "1234567"},
                   Format{"", ""}, Format{"abcdef", "abc def"}})
        EXPECT_EQ(NorvaleCrypto::formatSAS(c.in), c.out);
}

TEST(NorvaleCrypto, ComparisonsAndReveals) {
    // The pairs differ in the first byte, in the last byte, or only in length, in both directions.
    // A comparison that stopped at the shorter input would call {1, 2} and {1, 2, 3} equal.
    struct Case { Bytes a, b; bool equal; };
    for (const auto& c : std::vector<Case>{{{}, {}, true},
                                           {{1, 2}, {1, 2, 3}, false},
                                           {{1, 2, 3}, {1, 2}, false},
                                           {{1, 2, 3}, {1, 2, 4}, false},
                                           {{9, 2, 3}, {1, 2, 3}, false},
                                           {{1, 2, 3}, {1, 2, 3}, true}})
        EXPECT_EQ(NorvaleCrypto::constantTimeEqual(c.a, c.b), c.equal);

    const Bytes reveal = NorvaleCrypto::randomBytes(32);
    EXPECT_TRUE(NorvaleCrypto::verifySASReveal(reveal, NorvaleCrypto::sasCommitment(reveal)));
    EXPECT_FALSE(NorvaleCrypto::verifySASReveal(reveal, NorvaleCrypto::sasCommitment(NorvaleCrypto::randomBytes(32))));
    // The view points into a temporary that lives until the end of this expression. Keeping the
    // view in a variable would leave it dangling.
    EXPECT_FALSE(NorvaleCrypto::verifySASReveal(reveal, ByteView(NorvaleCrypto::sasCommitment(reveal)).first(31)));
    // Only 32-byte reveals count, even when the commitment matches the shorter or longer bytes.
    for (size_t n : {0, 31, 33}) {
        // The commitment is made from these very bytes, so it matches and the length is the only
        // ground for refusal.
        const Bytes other = NorvaleCrypto::randomBytes(n);
        EXPECT_FALSE(NorvaleCrypto::verifySASReveal(other, NorvaleCrypto::sasCommitment(other))) << n;
    }
}

TEST(NorvaleCrypto, RandomBytes) {
    EXPECT_TRUE(NorvaleCrypto::randomBytes(0).empty());
    const Bytes a = NorvaleCrypto::randomBytes(32), b = NorvaleCrypto::randomBytes(32);
    EXPECT_EQ(a.size(), 32u);
    // Two equal draws of 32 random bytes have a chance of 1 in 2^256, so a match means the
    // generator repeats itself.
    EXPECT_NE(a, b);
}

TEST(EphemeralKeyPair, MatchesRFC5903) {
    // Only the private halves are given. The public keys must follow from them, and each end must
    // reach the same secret from its own private key and the other's public key.
    const EphemeralKeyPair i(rfc5903PrivateI), r(rfc5903PrivateR);
    EXPECT_EQ(i.publicKey(), rfc5903PublicI);
    EXPECT_EQ(r.publicKey(), rfc5903PublicR);
    EXPECT_EQ(i.sharedSecret(rfc5903PublicR), rfc5903Shared);
    EXPECT_EQ(r.sharedSecret(rfc5903PublicI), rfc5903Shared);
}

TEST(EphemeralKeyPair, RejectsInvalidPrivateKeys) {
    // The order of the P-256 group. Valid private keys run from 1 to order - 1, so zero, the order
    // itself and the larger all-FF value are out of range, while the last two inputs have the
    // wrong length.
    const Bytes order = hex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");
    for (const Bytes& raw : {Bytes(32, 0), order, Bytes(32, 0xFF), Bytes(31, 1), Bytes{}})
        EXPECT_THROW(EphemeralKeyPair{raw}, CryptoError) << hexOf(raw);
}

TEST(EphemeralKeyPair, RejectsBadPeerKeys) {
    const EphemeralKeyPair mine;
    Bytes compressed(rfc5903PublicR.begin(), rfc5903PublicR.begin() + 33);
    // The low bit of Y picks 02 or 03. Y ends in ab, which is odd, so this is 03 and the key is a
    // correct encoding of a real point, refused for its form alone.
    compressed[0] = 0x02 | (rfc5903PublicR.back() & 1);
    Bytes prefix02 = rfc5903PublicR;
    prefix02[0] = 0x02;
    Bytes hybrid = rfc5903PublicR;
    // Hybrid form repeats the parity of Y in the marker, here 07, before both full coordinates.
    // With the right parity, only the marker speaks against the key.
    hybrid[0] = 0x06 | (rfc5903PublicR.back() & 1);
    Bytes offCurve = rfc5903PublicR;
    // The last byte goes from ab to aa. X stays, and the new Y no longer satisfies the curve
    // equation, although length and marker are right.
    offCurve.back() ^= 1;
    Bytes beyondField(65, 0xFF);
    // Both coordinates become 2^256 - 1, which is larger than the field prime.
    beyondField[0] = 0x04;
    Bytes zeros(65, 0);
    zeros[0] = 0x04;
    struct Case { const char* name; Bytes key; };
    for (const auto& c : std::vector<Case>{{"compressed", compressed}, {"65 bytes with 02", prefix02},
                                           {"hybrid", hybrid}, {"off the curve", offCurve},
                                           {"coordinates beyond the field", beyondField}, {"all zero", zeros},
                                           {"64 bytes", Bytes(rfc5903PublicR.begin(), rfc5903PublicR.end() - 1)},
                                           {"empty", Bytes{}}}) {
        // A try block instead of EXPECT_THROW, because the value of the error is compared as well
        // as its type: each of these keys must give the same badPublicKey.
        try {
            mine.sharedSecret(c.key);
            ADD_FAILURE() << "accepted " << c.name;
        } catch (const NorvaleError& e) {
            EXPECT_EQ(e, NorvaleError::badPublicKey()) << c.name;
        }
    }
}

// Both ends of a hello exchange: agree on a secret, derive the same keys, and carry records each way.
TEST(EphemeralKeyPair, AgreementAndRecordsRoundTrip) {
    const EphemeralKeyPair client, host;
    // Stops the test on a wrong size, since the next line reads the first byte.
    ASSERT_EQ(client.publicKey().size(), 65u);
    EXPECT_EQ(client.publicKey()[0], 0x04);
    EXPECT_NE(client.publicKey(), host.publicKey());
    const Bytes secret = client.sharedSecret(host.publicKey());
    ASSERT_EQ(secret, host.sharedSecret(client.publicKey()));

    // Any bytes that both ends hold in the same order can form the transcript; here the public
    // keys do, client first.
    const Bytes th = NorvaleCrypto::transcriptHash(client.publicKey(), host.publicKey());
    const Bytes reveal = NorvaleCrypto::randomBytes(32);
    const SessionKeys c = NorvaleCrypto::deriveSessionKeys(secret, th, ByteView(reveal));
    const SessionKeys h = NorvaleCrypto::deriveSessionKeys(secret, th, ByteView(reveal));
    EXPECT_EQ(c, h);
    // The wrong-way check at the end rests on this: with equal keys a record would open in either
    // direction.
    EXPECT_NE(c.clientToHost, c.hostToClient);
    EXPECT_EQ(c.sas.size(), 6u);

    // Each direction has its own key, held by one sender and one receiver. The four ciphers live
    // through the loop, so each pair carries several records in the order they were sealed.
    RecordCipher clientSend(c.clientToHost), hostReceive(h.clientToHost);
    RecordCipher hostSend(h.hostToClient), clientReceive(c.hostToClient);
    for (int i = 0; i < 3; ++i) {
        // Sizes are 0, 100 and 200 bytes, so the first record is empty and must still seal and
        // open. The other way they start at 70000, more than a 16-bit length can hold.
        const Bytes up = NorvaleCrypto::randomBytes(size_t(100 * i));
        EXPECT_EQ(hostReceive.open(clientSend.seal(up)), up);
        const Bytes down = NorvaleCrypto::randomBytes(size_t(70000 + i));
        EXPECT_EQ(clientReceive.open(hostSend.seal(down)), down);
    }
    // A record sealed for one direction does not open in the other.
    EXPECT_THROW(clientReceive.open(clientSend.seal(toBytes("wrong way"))), NorvaleError);
}
