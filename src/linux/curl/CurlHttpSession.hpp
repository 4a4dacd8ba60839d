#pragma once
// HTTP exchanges over libcurl, one worker thread per transfer, so a back end that keeps the host
// waiting never holds up the caller. Never caches; follows no redirect (the back end's answer is
// judged as it comes). Shared by the support client and the update check; each transfer keeps the
// session alive until it has called back.
#include <memory>

#include "services/HttpSession.hpp"

namespace norvale {

class CurlHttpSession final : public HttpSession, public std::enable_shared_from_this<CurlHttpSession> {
public:
    static std::shared_ptr<CurlHttpSession> make();
    // The process's one session, made on first use.
    static std::shared_ptr<CurlHttpSession> shared();

    void perform(Request request, Completion done) override;

    // The exchange itself, on the calling thread.
    static std::optional<Reply> performNow(const Request& request);

private:
    CurlHttpSession() = default;
};

}  // namespace norvale
