/*
 * Holds one secret with its creation time and checks proofs against it. Expiry is noticed when a
 * caller asks, through verify or rotateIfExpired; no timer runs here. Each rotation restarts the
 * lifetime.
 */
#include "server/PairingSecret.hpp"

#include "kit/NorvaleCrypto.hpp"
#include "kit/Seconds.hpp"

namespace norvale {

namespace {
PairingSecret::RandomSource orDefault(PairingSecret::RandomSource random) {
    if (random) return random;
    return [] { return NorvaleCrypto::randomBytes(PairingSecret::secretLength); };
}
}  // namespace

PairingSecret::PairingSecret(double lifetime, Date now, RandomSource random)
    : createdAt_(now), lifetime_(lifetime), random_(orDefault(std::move(random))) {
    // Drawn in the body because secret_ is declared before random_ and would be initialized before
    // the source exists.
    secret_ = random_();
}

PairingSecret::PairingSecret(Bytes secret, Date createdAt, double lifetime, RandomSource random)
    : secret_(std::move(secret)), createdAt_(createdAt), lifetime_(lifetime), random_(orDefault(std::move(random))) {}

PairingSecret::Date PairingSecret::expiresAt() const {
    return createdAt_ + fromSeconds<Date::duration>(lifetime_);
}

bool PairingSecret::isExpired(Date now) const {
    // The end is inclusive: with a lifetime of 60, an age of 60 seconds is expired.
    return std::chrono::duration<double>(now - createdAt_).count() >= lifetime_;
}

void PairingSecret::rotate(Date now) {
    Bytes next;
    do {
        next = random_();
    } while (next == secret_);
    secret_ = std::move(next);
    createdAt_ = now;
}

bool PairingSecret::rotateIfExpired(Date now) {
    if (!isExpired(now)) return false;
    rotate(now);
    return true;
}

PairingSecret::Verification PairingSecret::verify(ByteView proof, ByteView transcriptHash, Date now) {
    // Comes before the proof check, so even a correct proof is refused once the time is up.
    if (isExpired(now)) {
        rotate(now);
        return Verification::expired();
    }
    if (!NorvaleCrypto::constantTimeEqual(proof, NorvaleCrypto::proof(secret_, transcriptHash, NorvaleRole::client)))
        return Verification::mismatch();
    return Verification::valid(secret_);
}

}  // namespace norvale
