#pragma once
// Why an extended display could not be made: `failed` with a message for the user, or
// `unsupported` where this desktop cannot add displays at all.
#include <stdexcept>
#include <string>

namespace norvale {

class ExtendError : public std::runtime_error {
public:
    enum class Kind { failed, unsupported };

    static ExtendError failed(std::string message) { return ExtendError(Kind::failed, std::move(message)); }
    static ExtendError unsupported() { return ExtendError(Kind::unsupported, {}); }

    Kind kind() const { return kind_; }
    // The user's message of `failed`; empty for `unsupported`.
    const std::string& message() const { return message_; }

    bool operator==(const ExtendError& other) const { return kind_ == other.kind_ && message_ == other.message_; }

private:
    ExtendError(Kind kind, std::string message)
        : std::runtime_error(kind == Kind::unsupported ? "unsupported" : message), kind_(kind),
          message_(std::move(message)) {}
    Kind kind_;
    std::string message_;
};

}  // namespace norvale
