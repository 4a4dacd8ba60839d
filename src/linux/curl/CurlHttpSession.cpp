#include "linux/curl/CurlHttpSession.hpp"

#include <curl/curl.h>

#include <thread>

#include "kit/Log.hpp"

namespace norvale {

namespace {

const Logger log("services");

struct GlobalInit {
    GlobalInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

struct Transfer {
    std::string body;
    std::chrono::steady_clock::time_point lastData;
    curl_off_t seen = -1;
    std::chrono::milliseconds idleTimeout;
    size_t maxBodyBytes = 0;
    bool tooLong = false;
};

size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (n > transfer->maxBodyBytes - transfer->body.size()) {
        // Taking less than was handed over makes libcurl end the transfer with an error.
        transfer->tooLong = true;
        return 0;
    }
    transfer->body.append(data, n);
    return n;
}

// Aborts a transfer that has moved no byte in either direction for the idle timeout. libcurl calls
// this at least once a second, and whenever data moves.
int progress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto* transfer = static_cast<Transfer*>(user);
    auto now = std::chrono::steady_clock::now();
    curl_off_t moved = downloaded + uploaded;
    if (moved != transfer->seen) {
        transfer->seen = moved;
        transfer->lastData = now;
        return 0;
    }
    return now - transfer->lastData >= transfer->idleTimeout ? 1 : 0;
}

}  // namespace

std::shared_ptr<CurlHttpSession> CurlHttpSession::make() {
    static GlobalInit init;
    return std::shared_ptr<CurlHttpSession>(new CurlHttpSession());
}

std::shared_ptr<CurlHttpSession> CurlHttpSession::shared() {
    static const std::shared_ptr<CurlHttpSession> session = make();
    return session;
}

void CurlHttpSession::perform(Request request, Completion done) {
    std::thread([self = shared_from_this(), request = std::move(request), done = std::move(done)] {
        done(performNow(request));
    }).detach();
}

std::optional<HttpSession::Reply> CurlHttpSession::performNow(const Request& request) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return std::nullopt;
    CURL* c = curl.get();
    Transfer transfer;
    transfer.idleTimeout = request.idleTimeout;
    transfer.maxBodyBytes = request.maxBodyBytes;
    transfer.lastData = std::chrono::steady_clock::now();

    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers) headers = curl_slist_append(headers, (name + ": " + value).c_str());
    // A fresh answer every time: nothing in between may serve a stored copy.
    headers = curl_slist_append(headers, "Cache-Control: no-cache");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers, curl_slist_free_all);

    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.method == "POST") {
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    }
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(request.idleTimeout.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(request.totalTimeout.count()));
    // A body announced as too long fails before any of it is read; one that is not announced is
    // counted as it arrives.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.maxBodyBytes));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);

    CURLcode result = curl_easy_perform(c);
    if (result != CURLE_OK) {
        // The cause stays here: the callers treat every failure alike.
        if (transfer.tooLong || result == CURLE_FILESIZE_EXCEEDED)
            log.info("request failed: reply body longer than ", request.maxBodyBytes, " bytes");
        else
            log.info("request failed: ", curl_easy_strerror(result));
        return std::nullopt;
    }
    Reply reply;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
    reply.body = std::move(transfer.body);
    return reply;
}

}  // namespace norvale
