#pragma once
// Carries one support message to the back end and hands back the reference the back end gave it.
// send() returns at once: the transfer runs on the HTTP session's worker thread and the result is
// delivered on the main queue. The client keeps no state of its own, so sends are independent and
// nothing is retried. Made by whoever opens the support form; shares the session it is given.
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "app/SupportRequest.hpp"
#include "kit/MainQueue.hpp"
#include "services/HttpSession.hpp"

namespace norvale {

// Why a message did not get through; the text is the one the form shows.
class SupportError : public std::exception {
public:
    enum class Kind { rejected, offline, unavailable };

    static SupportError rejected(std::string message) { return SupportError(Kind::rejected, std::move(message)); }
    static SupportError offline() { return SupportError(Kind::offline, {}); }
    static SupportError unavailable() { return SupportError(Kind::unavailable, {}); }

    Kind kind() const { return kind_; }
    // The back end's own words for `rejected`, shown as plain text; the fixed texts otherwise.
    std::string errorDescription() const;
    const char* what() const noexcept override { return "support request failed"; }

    bool operator==(const SupportError& other) const { return kind_ == other.kind_ && message_ == other.message_; }

private:
    SupportError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
    Kind kind_;
    std::string message_;
};

// The ticket id, or why there is none.
using SupportResult = std::variant<std::string, SupportError>;

// What the form talks to, so another sender can stand in.
class SupportSending {
public:
    virtual ~SupportSending() = default;
    // `done` runs on the main queue. Throws at once, sending nothing, when the request cannot be
    // encoded (a text that is not UTF-8).
    virtual void send(const SupportRequest& request, std::function<void(SupportResult)> done) = 0;
};

class SupportClient final : public SupportSending {
public:
    static constexpr std::chrono::seconds idleTimeout{15};
    // The most of the back end's refusal the form shows; the rest becomes "…". A few lines under the
    // fields, whatever the back end sends.
    static constexpr size_t shownMessageChars = 300;

    SupportClient(std::shared_ptr<HttpSession> session, std::shared_ptr<MainQueue> mainQueue, std::string baseURL,
                  std::chrono::milliseconds idleTimeout = SupportClient::idleTimeout);

    void send(const SupportRequest& request, std::function<void(SupportResult)> done) override;

    // The reply rules: a ticket from a 2xx answer; the back end's message from exactly 400 or 429,
    // cut to shownMessageChars; everything else is unavailable.
    static SupportResult ticketID(std::string_view body, long status);

    const std::string& baseURL() const { return baseURL_; }

private:
    std::shared_ptr<HttpSession> session_;
    std::shared_ptr<MainQueue> mainQueue_;
    std::string baseURL_;
    std::chrono::milliseconds idleTimeout_;
};

}  // namespace norvale
