#pragma once
// The one-time secret that every pairing link carries. A device that scanned the code proves it knows
// the secret; the pairing that the proof lets in uses it up once the device is remembered, and each
// expiry replaces it, so one code pairs at most one device. Never stored: a restart kills every code
// shown before it.
#include <chrono>
#include <functional>

#include "kit/Bytes.hpp"

namespace norvale {

class PairingSecret {
public:
    using Date = std::chrono::system_clock::time_point;
    using RandomSource = std::function<Bytes()>;

    static constexpr size_t secretLength = 32;

    struct Verification {
        enum class Kind { valid, expired, mismatch };
        Kind kind;
        Bytes secret;  // for `valid`: the secret the proof was made with, the key of the host's answer
        bool operator==(const Verification&) const = default;
        static Verification valid(Bytes secret) { return {Kind::valid, std::move(secret)}; }
        static Verification expired() { return {Kind::expired, {}}; }
        static Verification mismatch() { return {Kind::mismatch, {}}; }
    };

    // A fresh secret drawn from `random` (by default 32 secure random bytes), valid for `lifetime` seconds.
    PairingSecret(double lifetime, Date now, RandomSource random = {});
    PairingSecret(Bytes secret, Date createdAt, double lifetime, RandomSource random = {});

    // Draws until the new secret differs from the current one.
    void rotate(Date now);
    // Rotates when the lifetime has run out; true when it did.
    bool rotateIfExpired(Date now);
    // Checks a device's QR proof over the session's transcript hash; an expired secret is replaced. A
    // valid proof leaves the secret as it is: a pairing that cannot be kept must not spend it.
    Verification verify(ByteView proof, ByteView transcriptHash, Date now);
    // The pairing a valid proof let in was kept: the secret is used up.
    void use(Date now) { rotate(now); }

    const Bytes& secret() const { return secret_; }
    Date createdAt() const { return createdAt_; }
    double lifetime() const { return lifetime_; }
    Date expiresAt() const;

private:
    bool isExpired(Date now) const;

    Bytes secret_;
    Date createdAt_;
    double lifetime_;
    RandomSource random_;
};

}  // namespace norvale
