/*
 * Follows a pairing secret from its creation to its replacement by use, expiry or rotation. Times
 * are passed in and, after the first test, draws come from a scripted source, so expiry is checked
 * to the nanosecond without waiting. A correct proof alone does not spend the secret: verify
 * reports it as valid, and the caller calls use once the pairing is kept.
 */
#include "server/PairingSecret.hpp"

#include <deque>
#include <set>

#include <gtest/gtest.h>

#include "support/RoleProof.hpp"

using namespace norvale;
using namespace std::chrono_literals;
using Verification = PairingSecret::Verification;
using Date = PairingSecret::Date;

namespace {

const Date t0 = Date{} + 1000h;

using test::clientProof;

// Hands out the given secrets in order, then 0x10, 0x11, ... filled ones; counts its draws.
struct Source {
    std::deque<Bytes> queued;
    int draws = 0;
    uint8_t next = 0x10;
    Bytes operator()() {
        ++draws;
        if (!queued.empty()) {
            Bytes b = queued.front();
            queued.pop_front();
            return b;
        }
        return Bytes(32, next++);
    }
};

PairingSecret::RandomSource from(std::shared_ptr<Source> s) {
    // Shares the Source instead of copying it, so the test sees the draws made through the
    // callable.
    return [s] { return (*s)(); };
}

const Bytes transcript(32, 0xAB);

TEST(PairingSecret, DefaultSourceGivesFreshSecrets) {
    PairingSecret s(600, t0);
    EXPECT_EQ(s.secret().size(), 32u);
    EXPECT_EQ(s.createdAt(), t0);
    EXPECT_EQ(s.expiresAt(), t0 + 600s);
    std::set<Bytes> seen{s.secret()};
    for (int i = 0; i < 3; ++i) {
        s.rotate(t0 + 1s);
        // The set keeps the earlier secrets, so a return to one of them fails too, not just a
        // repeat of the last.
        EXPECT_TRUE(seen.insert(s.secret()).second);
    }
}

TEST(PairingSecret, RotateDrawsUntilTheSecretChanges) {
    auto source = std::make_shared<Source>();
    const Bytes old(32, 0x01);
    source->queued = {old, old};
    PairingSecret s(old, t0, 600, from(source));
    s.rotate(t0 + 5s);
    // The first two draws equal the current secret and are passed over; the third, 0x10 repeated,
    // is taken. The count also shows that a secret given to the constructor costs no draw.
    EXPECT_EQ(source->draws, 3);
    EXPECT_EQ(s.secret(), Bytes(32, 0x10));
    EXPECT_EQ(s.createdAt(), t0 + 5s);
}

TEST(PairingSecret, ExpiryIsAtExactlyTheLifetime) {
    auto source = std::make_shared<Source>();
    PairingSecret s(Bytes(32, 1), t0, 600, from(source));
    EXPECT_FALSE(s.rotateIfExpired(t0 + 600s - 1ns));
    EXPECT_EQ(s.secret(), Bytes(32, 1));
    EXPECT_EQ(s.createdAt(), t0);
    EXPECT_EQ(source->draws, 0);

    EXPECT_TRUE(s.rotateIfExpired(t0 + 600s));
    EXPECT_EQ(s.secret(), Bytes(32, 0x10));
    EXPECT_EQ(s.createdAt(), t0 + 600s);
    // The lifetime starts again at the rotation: one second into it, the new secret has 599 left.
    EXPECT_FALSE(s.rotateIfExpired(t0 + 601s));
}

TEST(PairingSecret, VerifyIsSingleUseOnceThePairingIsKeptAndHonoursExpiry) {
    const Bytes original(32, 0x07);
    const Bytes proof = clientProof(original, transcript);
    struct Step {
        const char* what;
        Bytes proof;
        Bytes transcriptHash;
        Date at;
        Verification want;
        bool rotates;
        // The pairing the proof let in was kept.
        bool kept = false;
    };
    // The same key with the other role's suffix is not a client proof.
    const Bytes hostProofBytes = test::roleProof(original, transcript, "host");
    // The steps share one secret, so their order matters: the second correct proof is still valid
    // because the first was not kept, and the last fails because the step before it replaced the
    // secret it was made from.
    const Step steps[] = {
        {"empty proof", {}, transcript, t0, Verification::mismatch(), false},
        {"short proof", Bytes(proof.begin(), proof.end() - 1), transcript, t0, Verification::mismatch(), false},
        {"host-role proof", hostProofBytes, transcript, t0, Verification::mismatch(), false},
        {"other transcript", proof, Bytes(32, 0xCD), t0, Verification::mismatch(), false},
        // A pairing that could not be kept leaves the secret for the device's next try.
        {"correct, not kept", proof, transcript, t0 + 10s, Verification::valid(original), false},
        {"correct", proof, transcript, t0 + 11s, Verification::valid(original), true, true},
        {"correct again", proof, transcript, t0 + 12s, Verification::mismatch(), false},
    };
    auto source = std::make_shared<Source>();
    PairingSecret s(original, t0, 600, from(source));
    for (const auto& step : steps) {
        Bytes before = s.secret();
        Date created = s.createdAt();
        EXPECT_EQ(s.verify(step.proof, step.transcriptHash, step.at), step.want) << step.what;
        if (step.kept) s.use(step.at);
        EXPECT_EQ(s.secret() != before, step.rotates) << step.what;
        if (!step.rotates) {
            EXPECT_EQ(s.createdAt(), created) << step.what;
        }
    }

    // A correct proof arriving after the lifetime is refused, and the secret is replaced.
    const Bytes current = s.secret();
    const Date created = s.createdAt();
    // The proof is made from the current secret, so only its lateness can refuse it; verify itself
    // does the replacing here, without a call to use.
    EXPECT_EQ(s.verify(clientProof(current, transcript), transcript, created + 600s), Verification::expired());
    EXPECT_NE(s.secret(), current);
    EXPECT_EQ(s.createdAt(), created + 600s);
}

}  // namespace
