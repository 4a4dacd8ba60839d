#pragma once
// The protocol's cryptographic functions: transcript hash, key derivation, the 6-digit code and its
// commitment, sign-in proofs and constant-time comparison. All are pure except randomBytes, and all
// may run on any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/Bytes.hpp"
#include "kit/NorvaleRole.hpp"
#include "kit/SessionKeys.hpp"

namespace norvale {

struct NorvaleCrypto {
    NorvaleCrypto() = delete;

    // From the system's cryptographically secure generator. Throws CryptoError if it cannot deliver.
    static Bytes randomBytes(size_t count);

    // SHA-256 of the transcript label, then each hello as a 32-bit big-endian length and its bytes,
    // exactly as they travelled.
    static Bytes transcriptHash(ByteView clientHello, ByteView serverHello);

    // HKDF-SHA256 (RFC 5869). The text form uses the UTF-8 bytes of info.
    static Bytes hkdf(ByteView inputKeyMaterial, ByteView salt, ByteView info, size_t length);
    static Bytes hkdf(ByteView inputKeyMaterial, ByteView salt, std::string_view info, size_t length);

    // Without a reveal the plain code (version 1), with one the committed code (version 2).
    static SessionKeys deriveSessionKeys(ByteView sharedSecret, ByteView transcriptHash,
                                         std::optional<ByteView> sasReveal);
    static std::string committedSAS(ByteView sharedSecret, ByteView transcriptHash, ByteView reveal);
    static Bytes sasCommitment(ByteView reveal);
    // False unless the reveal has exactly Norvale::sasRevealLength bytes and matches the commitment.
    static bool verifySASReveal(ByteView reveal, ByteView commitment);

    // False on different lengths; otherwise compares every byte without an early exit.
    static bool constantTimeEqual(ByteView a, ByteView b);

    // HMAC-SHA256 keyed with a device token or the pairing secret over the transcript hash and the role.
    static Bytes proof(ByteView key, ByteView transcriptHash, NorvaleRole role);
    static bool verifyProof(ByteView proof, ByteView key, ByteView transcriptHash, NorvaleRole role);

    // Six characters become "123 456"; anything else comes back unchanged.
    static std::string formatSAS(std::string_view sas);

    // Four bytes read big-endian, modulo 1,000,000, as exactly six digits. Exposed for its tests.
    static std::string sasDigits(ByteView fourBytes);

    static Bytes sha256(ByteView data);
    static Bytes hmacSHA256(ByteView key, ByteView data);
};

}  // namespace norvale
