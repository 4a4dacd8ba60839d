#pragma once
// One HTTP exchange with the back end, performed away from the caller: the support client and the
// update check hand a request to a session and hear back on the session's worker thread. The
// implementation (linux/curl/CurlHttpSession) owns its threads; the callers own the session.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace norvale {

class HttpSession {
public:
    struct Request {
        std::string method = "GET";
        std::string url;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        // The longest wait for any data (connecting, sending or receiving).
        std::chrono::milliseconds idleTimeout{15000};
        // The longest the whole exchange may take, however steadily bytes keep coming: a reply that
        // trickles in a byte at a time would otherwise hold its caller for ever.
        std::chrono::milliseconds totalTimeout{60000};
        // The largest reply body taken; a longer one fails the exchange. The back end's answers are
        // small, and a body kept whole must not be allowed to grow without end.
        size_t maxBodyBytes = size_t(1) << 20;
    };
    struct Reply {
        long status = 0;  // 0 when the reply was not HTTP
        std::string body;
    };
    // A reply, or absent when none was obtained (no route, refused, TLS failure, idle or in all too
    // long, body too long).
    using Completion = std::function<void(std::optional<Reply>)>;

    virtual ~HttpSession() = default;
    // Returns at once; `done` runs exactly once, on a worker thread, never inside this call.
    virtual void perform(Request request, Completion done) = 0;
};

}  // namespace norvale
