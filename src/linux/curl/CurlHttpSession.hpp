#pragma once
// HTTP exchanges over libcurl, one worker thread per transfer, so a back end that keeps the host
// waiting never holds up the caller. Never caches; follows no redirect (the back end's answer is
// judged as it comes). Shared by the support client and the update check; the destructor waits for
// the transfers under way.
#include <condition_variable>
#include <memory>
#include <mutex>

#include "services/HttpSession.hpp"

namespace norvale {

class CurlHttpSession final : public HttpSession, public std::enable_shared_from_this<CurlHttpSession> {
public:
    static std::shared_ptr<CurlHttpSession> make();
    ~CurlHttpSession() override;

    void perform(Request request, Completion done) override;

    // The exchange itself, on the calling thread.
    static std::optional<Reply> performNow(const Request& request);

private:
    CurlHttpSession() = default;

    std::mutex lock_;
    std::condition_variable idle_;
    int running_ = 0;
};

}  // namespace norvale
