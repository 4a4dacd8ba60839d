#pragma once
// The decision a session takes when a device asks to sign in after the hello exchange: let a known
// device in, check a QR proof, ask the user to approve a code, or refuse with a reason and a message.
// Pure: everything it needs is in its arguments.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kit/Bytes.hpp"
#include "kit/WireEnums.hpp"

namespace norvale::AuthPolicy {

struct Context {
    int authenticatedSessions = 0;
    int maxSessions = 4;
    bool allowNewDevices = true;
    Bytes transcriptHash;
    std::optional<Bytes> deviceToken;  // absent when the device is not trusted
    // The stores of the trusted devices could not be read now (no access, an I/O error, no descriptor
    // left, a keyring that does not answer or is locked): an absent token does not mean the device is
    // no longer trusted, and nothing new can be remembered.
    bool trustUnavailable = false;
};

struct Accept {
    Bytes token;  // also the key of the host's answering proof
    bool operator==(const Accept&) const = default;
};
struct VerifyQR {
    Bytes proof;  // empty when none was sent or it was not Base64
    bool operator==(const VerifyQR&) const = default;
};
struct Reject {
    AuthFailReason reason;
    std::string message;
    // The host itself could not decide now (it could not read its trusted devices, or keep a new
    // device's token), not the device's request: the device is asked to try again, and its try must
    // not count against it.
    bool hostCaused = false;
    bool operator==(const Reject&) const = default;
};
struct RequireApproval {
    bool operator==(const RequireApproval&) const = default;
};
using Decision = std::variant<Accept, VerifyQR, Reject, RequireApproval>;

// How a pending approval ends.
enum class ApprovalOutcome { approved, denied, timedOut };

inline constexpr std::string_view busyMessage =
    "This computer already has 4 devices connected. Disconnect one and try again.";
inline constexpr std::string_view unknownMethodMessage = "Unknown sign-in method.";
inline constexpr std::string_view untrustedMessage = "This computer no longer trusts this device. Pair again.";
inline constexpr std::string_view disabledMessage = "New devices are turned off on this computer.";
inline constexpr std::string_view unavailableMessage =
    "This computer couldn’t check its paired devices just now. Try again in a moment.";

// The answer to a device when the host cannot read or keep its trusted devices now.
Reject unavailable();

// Whether `method` pairs a new device, whose token must then be kept.
bool pairs(const std::optional<std::string>& method);

// `method` and `proof` are the texts of the sign-in request, absent when missing or not text.
Decision evaluate(const std::optional<std::string>& method, const std::optional<std::string>& proof,
                  const Context& context);

}  // namespace norvale::AuthPolicy
