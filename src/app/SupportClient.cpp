/*
 * Posts a support request as JSON and turns the reply, or the lack of one, into a ticket id or an
 * error. send() encodes on the calling thread, the transfer's callback judges the reply through
 * ticketID(), and the result then goes to the main queue. An error carries its own text only for a
 * refusal; errorDescription() supplies the others.
 */
#include "app/SupportClient.hpp"

#include <nlohmann/json.hpp>

#include "app/BackendAPI.hpp"
#include "kit/Utf8.hpp"

namespace norvale {

std::string SupportError::errorDescription() const {
    switch (kind_) {
        case Kind::rejected: return message_;
        case Kind::offline:
            return "Ombrelune couldn’t reach the support server. Check your internet connection and try again.";
        case Kind::unavailable: return "Support couldn’t take your message just now. Please try again in a little while.";
    }
    return {};
}

SupportClient::SupportClient(std::shared_ptr<HttpSession> session, std::shared_ptr<MainQueue> mainQueue,
                             std::string baseURL, std::chrono::milliseconds idleTimeout)
    : session_(std::move(session)),
      mainQueue_(std::move(mainQueue)),
      baseURL_(std::move(baseURL)),
      idleTimeout_(idleTimeout) {}

void SupportClient::send(const SupportRequest& request, std::function<void(SupportResult)> done) {
    HttpSession::Request http;
    http.method = "POST";
    http.url = BackendAPI::endpoint(baseURL_, "/api/support");
    http.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
    http.body = request.jsonBody();
    http.idleTimeout = idleTimeout_;
    // Captures the queue and the callback but not the client, so the client may be destroyed while
    // the transfer runs.
    session_->perform(std::move(http), [mainQueue = mainQueue_, done = std::move(done)](auto reply) {
        // Only a missing reply counts as offline; an error status still goes to ticketID().
        SupportResult result = reply ? ticketID(reply->body, reply->status) : SupportResult(SupportError::offline());
        mainQueue->post([done, result = std::move(result)] { done(result); });
    });
}

SupportResult SupportClient::ticketID(std::string_view body, long status) {
    // The answer's two members: each a string, null or missing; anything else means no answer.
    std::optional<std::string> ticket, message;
    bool answered = false;
    // With exceptions off, a body that is not JSON gives a discarded value, which is no object.
    auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_object()) {
        answered = true;
        for (const char* key : {"ticketId", "message"}) {
            auto it = json.find(key);
            if (it == json.end() || it->is_null()) continue;
            // One ill-typed member spoils the whole answer: a 200 with a good ticketId but a
            // number as message ends as unavailable.
            if (!it->is_string()) {
                answered = false;
                break;
            }
            (std::string_view(key) == "ticketId" ? ticket : message) = it->get<std::string>();
        }
    }
    if (!answered) return SupportError::unavailable();
    if (status >= 200 && status <= 299 && ticket && !ticket->empty()) return *ticket;
    if ((status == 400 || status == 429) && message && !message->empty()) return SupportError::rejected(utf8::shortened(*message, shownMessageChars));
    return SupportError::unavailable();
}

}  // namespace norvale
