#include "server/AuthPolicy.hpp"

#include "kit/Base64.hpp"
#include "kit/NorvaleCrypto.hpp"

namespace norvale::AuthPolicy {

Reject unavailable() {
    // A device told it is no longer trusted may forget its pairing: when the host cannot tell now,
    // it says so and asks for another try.
    return Reject{AuthFailReason::busy, std::string(unavailableMessage), true};
}

bool pairs(const std::optional<std::string>& method) { return method == "qr" || method == "code"; }

Decision evaluate(const std::optional<std::string>& method, const std::optional<std::string>& proofText,
                  const Context& context) {
    if (context.authenticatedSessions >= context.maxSessions)
        return Reject{AuthFailReason::busy, std::string(busyMessage)};
    if (!method) return Reject{AuthFailReason::bad_proof, std::string(unknownMethodMessage)};

    // A proof that is missing or not strict Base64 is the empty proof: it matches nothing.
    Bytes proof;
    if (proofText) proof = base64::decode(*proofText).value_or(Bytes{});

    if (*method == "token") {
        if (!context.deviceToken && context.trustUnavailable) return unavailable();
        if (context.deviceToken &&
            NorvaleCrypto::constantTimeEqual(
                proof, NorvaleCrypto::proof(*context.deviceToken, context.transcriptHash, NorvaleRole::client)))
            return Accept{*context.deviceToken};
        return Reject{AuthFailReason::unknown_device, std::string(untrustedMessage)};
    }
    if (pairs(method)) {
        if (!context.allowNewDevices) return Reject{AuthFailReason::disabled, std::string(disabledMessage)};
        if (context.trustUnavailable) return unavailable();
        if (*method == "qr") return VerifyQR{std::move(proof)};
        return RequireApproval{};
    }
    return Reject{AuthFailReason::bad_proof, std::string(unknownMethodMessage)};
}

}  // namespace norvale::AuthPolicy
