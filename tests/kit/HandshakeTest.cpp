/*
 * Runs both halves of the key handshake in one process and checks that they agree, or that each
 * refuses what it must. The client hello goes as bytes from the device object to the host's
 * respond, and the server hello bytes it returns go into the device's complete; both ends then
 * hold session keys to compare. Between these two steps the tests edit the bytes as JSON to play a
 * faulty or downgrading peer. The device keeps state between calls: what codeAuth does depends on
 * the last complete, so the order of calls matters.
 */
#include <gtest/gtest.h>

#include <functional>

#include "kit/Base64.hpp"
#include "kit/ClientHandshake.hpp"
#include "kit/HandshakeError.hpp"
#include "kit/HostHandshake.hpp"
#include "kit/NorvaleCrypto.hpp"
#include "kit/NorvaleError.hpp"
#include "kit/NorvaleJSON.hpp"

using namespace norvale;
using nlohmann::json;
using Kind = HandshakeError::Kind;

namespace {

// The host's key pair and nonce are drawn once per Pair, so repeated respond calls in a test use
// the same host material, while separate tests share none.
struct Pair {
    EphemeralKeyPair hostKeys;
    Bytes hostNonce = NorvaleCrypto::randomBytes(32);
    ClientHandshake client{"dev-42", "Ana’s phone", "iOS", "iPhone15,2", "1.3", EphemeralKeyPair(),
                           NorvaleCrypto::randomBytes(32), NorvaleCrypto::randomBytes(32)};

    // The host name holds a lone 0xFF, which is not valid UTF-8, so each handshake made through
    // this helper also needs the name to be repaired before it can travel as JSON.
    HostHandshake::Result respond(ByteView clientHello) const {
        return HostHandshake::respond(clientHello, "5A1C-HOST", "Desk\xFFtop", "PC", "Linux 6.1", "0.1", hostKeys,
                                      hostNonce);
    }
};

// The result is compact and has its keys sorted, as nlohmann's default object keeps them. Its
// bytes can therefore differ from the input even in fields the callback left alone, and a
// transcript has to be taken over the returned bytes.
Bytes mutated(ByteView hello, const std::function<void(json&)>& change) {
    json j = json::parse(hello.begin(), hello.end());
    change(j);
    return toBytes(j.dump());
}

// The text is well-formed Base64 whatever the length, so a refusal comes from the decoded length
// and not from the encoding.
std::string b64(size_t length, uint8_t fill = 7) { return base64::encode(Bytes(length, fill)); }

// Turns a throw into a value that EXPECT_EQ can compare. An exception of another type, such as one
// from the JSON parser, is not caught and fails the test instead of passing for "no error".
template <typename F> std::optional<HandshakeError> handshakeError(F&& f) {
    try {
        f();
    } catch (const HandshakeError& e) {
        return e;
    }
    return std::nullopt;
}

// Keys are named by direction, not by owner, so equal names must match across the two ends. The
// last check rules out one key serving both directions, which the equalities alone would not
// notice.
void expectCrossedKeys(const SessionKeys& host, const SessionKeys& device) {
    EXPECT_EQ(host.transcriptHash, device.transcriptHash);
    EXPECT_EQ(host.transcriptHash.size(), 32u);
    EXPECT_EQ(host.clientToHost, device.clientToHost);  // the device's send key is the host's receive key
    EXPECT_EQ(host.hostToClient, device.hostToClient);
    EXPECT_NE(host.clientToHost, host.hostToClient);
}

}  // namespace

TEST(Handshake, CommittedCodeAgreesAtBothEnds) {
    Pair p;
    auto host = p.respond(p.client.helloData);
    ASSERT_TRUE(host.sasCommitment);
    EXPECT_EQ(host.clientHello, p.client.hello);
    // The host holds only the commitment at this point, so its keys still carry the version 1
    // code. The device knows its own reveal and reaches version 2 as soon as complete returns.
    EXPECT_EQ(host.keys.sasVersion, 1);

    auto done = p.client.complete(host.serverHelloData, "5a1c-host");  // host ids compare ignoring case
    EXPECT_EQ(done.serverHello.sas, 2);
    EXPECT_EQ(done.serverHello.name, "Desk\xEF\xBF\xBDtop");  // a stray byte does not spoil the hello
    expectCrossedKeys(host.keys, done.keys);
    EXPECT_EQ(done.keys.sasVersion, 2);

    // The reveal travels in the code sign-in; the host turns it into the same committed code.
    auto auth = NorvaleJSON::decode<AuthRequest>(NorvaleJSON::encode(p.client.codeAuth()));
    EXPECT_EQ(auth.method, AuthMethod::code);
    EXPECT_FALSE(auth.proof);
    auto reveal = base64::decode(auth.reveal.value());
    ASSERT_TRUE(reveal);
    EXPECT_EQ(host.committedSAS(*reveal), done.keys.sas);
    EXPECT_EQ(done.keys.sas.size(), 6u);

    // One flipped bit no longer matches the commitment, and 31 of the bytes are refused too. Both
    // give an empty result, not an exception.
    Bytes wrong = *reveal;
    wrong[0] ^= 1;
    EXPECT_FALSE(host.committedSAS(wrong));
    EXPECT_FALSE(host.committedSAS(ByteView(*reveal).first(31)));
}

TEST(Handshake, PlainCodeWithoutCommitment) {
    Pair p;
    p.client.hello.commit.reset();
    // The hello has to be encoded again: respond reads helloData and the device hashes it, so
    // clearing the field in hello alone would leave the commitment in the bytes sent.
    p.client.helloData = NorvaleJSON::encode(p.client.hello);
    auto host = p.respond(p.client.helloData);
    EXPECT_FALSE(host.sasCommitment);
    // With no commitment to check against, even the device's genuine reveal yields no code.
    EXPECT_FALSE(host.committedSAS(p.client.sasReveal));
    auto done = p.client.complete(host.serverHelloData);
    expectCrossedKeys(host.keys, done.keys);
    EXPECT_EQ(done.keys.sas, host.keys.sas);
    EXPECT_EQ(done.keys.sasVersion, 1);
}

TEST(Handshake, TranscriptCoversTheBytesAsTheyTravelled) {
    Pair p;
    // Same hello, other spacing and key order: the host hashes what it received.
    Bytes spaced = toBytes(json::parse(toString(p.client.helloData)).dump(2));
    auto host = p.respond(spaced);
    EXPECT_EQ(host.keys.transcriptHash, NorvaleCrypto::transcriptHash(spaced, host.serverHelloData));
    // Shows that the check above means something: the two encodings hash differently, so a host
    // that re-encoded the hello before hashing would fail it.
    EXPECT_NE(host.keys.transcriptHash, NorvaleCrypto::transcriptHash(p.client.helloData, host.serverHelloData));

    // The device hashes the server hello it received, never a re-encoding of it.
    auto fresh = p.respond(p.client.helloData);
    Bytes spacedServer = toBytes(json::parse(toString(fresh.serverHelloData)).dump(1));
    auto done = p.client.complete(spacedServer);
    EXPECT_EQ(done.keys.transcriptHash, NorvaleCrypto::transcriptHash(p.client.helloData, spacedServer));
}

TEST(Handshake, HostRefusesBadClientHellos) {
    Pair p;
    Bytes compressed(65, 0x11);
    // In the standard point encoding 0x02 starts a compressed key, while a 65-byte key starts with
    // 0x04. The length is right, so the refusal comes from the key itself and has another error
    // type.
    compressed[0] = 0x02;
    struct Case {
        const char* what;
        std::function<void(json&)> change;
        std::optional<HandshakeError> error;  // absent: NorvaleError::badPublicKey
    };
    const auto malformed = HandshakeError::malformedHello();
    for (const auto& c : std::vector<Case>{
             {"commit of 31 bytes", [](json& j) { j["commit"] = b64(31); }, malformed},
             {"nonce of 33 bytes", [](json& j) { j["nonce"] = b64(33); }, malformed},
             {"pub with a line break",
              [](json& j) {
                  // The break goes inside the text, so a decoder that skips white space would
                  // still recover a valid key. The host must not be that lenient.
                  auto s = j["pub"].get<std::string>();
                  j["pub"] = s.substr(0, 40) + "\n" + s.substr(40);
              },
              malformed},
             {"pub of 33 bytes", [](json& j) { j["pub"] = b64(33); }, malformed},
             {"v 2", [](json& j) { j["v"] = 2; }, HandshakeError::unsupportedVersion(2)},
             {"v 0", [](json& j) { j["v"] = 0; }, HandshakeError::unsupportedVersion(0)},
             {"t Hello and v 2",
              [](json& j) {
                  // With both fields wrong the answer is malformedHello, so t is judged before v:
                  // a message that is no hello gets no version error.
                  j["t"] = "Hello";
                  j["v"] = 2;
              },
              malformed},
             {"role host", [](json& j) { j["role"] = "host"; }, malformed},
             {"v as text", [](json& j) { j["v"] = "1"; }, malformed},
             {"v as a fraction", [](json& j) { j["v"] = 1.5; }, malformed},
             {"no deviceId", [](json& j) { j.erase("deviceId"); }, malformed},
             {"commit as a number", [](json& j) { j["commit"] = 1; }, malformed},
             {"65-byte pub beginning 02", [&](json& j) { j["pub"] = base64::encode(compressed); }, std::nullopt},
         }) {
        Bytes hello = mutated(p.client.helloData, c.change);
        if (c.error) {
            EXPECT_EQ(handshakeError([&] { p.respond(hello); }), c.error) << c.what;
        } else {
            // The inner catch checks which NorvaleError came, then throws it on, because
            // EXPECT_THROW needs the exception to leave the statement.
            EXPECT_THROW(
                try { p.respond(hello); } catch (const NorvaleError& e) {
                    EXPECT_EQ(e, NorvaleError::badPublicKey());
                    throw;
                },
                NorvaleError)
                << c.what;
        }
    }
    // Empty input, broken JSON, a non-object and an object without the required fields must all
    // end in the same error; a parser exception would escape the helper.
    for (const char* junk : {"", "[]", "{", "hello", R"({"t":"hello"})"})
        EXPECT_EQ(handshakeError([&] { p.respond(view(junk)); }), malformed) << junk;
    // A null commitment counts as none.
    auto host = p.respond(mutated(p.client.helloData, [](json& j) { j["commit"] = nullptr; }));
    EXPECT_FALSE(host.sasCommitment);
}

TEST(Handshake, VersionErrorMessage) {
    // The argument is the app's version: the 2 passed here comes back in the text as the app's,
    // beside the host's own v1.
    auto error = NorvaleJSON::decode<ErrorMessage>(HostHandshake::versionErrorData(2));
    EXPECT_EQ(error.t, "error");
    EXPECT_EQ(error.code, "version");
    EXPECT_EQ(error.msg, "This computer runs Norvale protocol v1; the app uses v2. Update both apps.");

    // The device reads it back as the host's error.
    Pair p;
    EXPECT_EQ(handshakeError([&] { p.client.complete(HostHandshake::versionErrorData(2)); }),
              HandshakeError::hostError("version", error.msg));
}

TEST(Handshake, DeviceRefusesBadServerHellos) {
    Pair p;
    Bytes good = p.respond(p.client.helloData).serverHelloData;
    struct Case {
        const char* what;
        Bytes bytes;
        std::optional<HandshakeError> error;  // absent: NorvaleError::badPublicKey
    };
    const auto malformed = HandshakeError::malformedHello();
    // In the first case the code is "version" but msg is absent, and the device reports "unknown"
    // with empty text: an incomplete error message does not keep its code.
    for (const auto& c : std::vector<Case>{
             {"error without msg", toBytes(R"({"t":"error","code":"version"})"), HandshakeError::hostError("unknown", "")},
             {"error with text", toBytes(R"({"t":"error","code":"busy","msg":"Later."})"),
              HandshakeError::hostError("busy", "Later.")},
             {"role client", mutated(good, [](json& j) { j["role"] = "client"; }), malformed},
             {"t Hello", mutated(good, [](json& j) { j["t"] = "Hello"; }), malformed},
             {"v 3", mutated(good, [](json& j) { j["v"] = 3; }), HandshakeError::unsupportedVersion(3)},
             {"nonce of 31 bytes", mutated(good, [](json& j) { j["nonce"] = b64(31); }), malformed},
             {"pub not Base64", mutated(good, [](json& j) { j["pub"] = "BA=A"; }), malformed},
             {"no hostId", mutated(good, [](json& j) { j.erase("hostId"); }), malformed},
             {"sas as text", mutated(good, [](json& j) { j["sas"] = "2"; }), malformed},
             {"not JSON", toBytes("hello"), malformed},
             {"pub of 64 bytes", mutated(good, [](json& j) { j["pub"] = b64(64); }), std::nullopt},
         }) {
        if (c.error) {
            EXPECT_EQ(handshakeError([&] { p.client.complete(c.bytes); }), c.error) << c.what;
        } else {
            EXPECT_THROW(p.client.complete(c.bytes), NorvaleError) << c.what;
        }
    }
    EXPECT_EQ(handshakeError([&] { p.client.complete(good, "another-host"); }), HandshakeError::hostIDMismatch());
    // The same device object still accepts the good hello after all the refusals above, so a
    // failed complete does not use it up.
    EXPECT_NO_THROW(p.client.complete(good, "5A1C-HOST"));
}

TEST(Handshake, DeviceRefusesCodePairingWhenTheHostDropsTheCommittedCode) {
    Pair p;
    EXPECT_EQ(handshakeError([&] { p.client.codeAuth(); }), HandshakeError::codePairingRefused());
    auto host = p.respond(p.client.helloData);
    for (auto change : std::vector<std::function<void(json&)>>{[](json& j) { j.erase("sas"); },
                                                                [](json& j) { j["sas"] = 1; },
                                                                [](json& j) { j["sas"] = nullptr; }}) {
        Bytes downgraded = mutated(host.serverHelloData, change);
        // The device did send a commitment, so a host that fails to announce sas 2 gets no version
        // 1 fallback. complete succeeds, but leaves an empty code and version 0.
        auto done = p.client.complete(downgraded);
        EXPECT_EQ(done.keys.sas, "");
        EXPECT_EQ(done.keys.sasVersion, 0);
        EXPECT_EQ(handshakeError([&] { p.client.codeAuth(); }), HandshakeError::codePairingRefused());
        // Record keys still come out, so token and pairing-link sign-in go on.
        EXPECT_EQ(done.keys.transcriptHash, NorvaleCrypto::transcriptHash(p.client.helloData, downgraded));
        // The host's own keys cannot serve for comparison, as they are bound to the server hello
        // before the change. The expected key is derived again from the host's shared secret and
        // the altered transcript.
        EXPECT_EQ(done.keys.clientToHost,
                  NorvaleCrypto::deriveSessionKeys(host.sharedSecret, done.keys.transcriptHash, std::nullopt)
                      .clientToHost);
    }
    // A later exchange with a host that announces it restores code pairing.
    p.client.complete(host.serverHelloData);
    EXPECT_NO_THROW(p.client.codeAuth());
}
