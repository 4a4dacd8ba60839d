// The HTTP session against a loopback server this test starts: how long a reply body may be.
#include <gtest/gtest.h>

#include "linux/curl/CurlHttpSession.hpp"
#include "support/CapturedLog.hpp"
#include "support/LoopbackHttpServer.hpp"

using namespace norvale;
using test::LoopbackHttpServer;

namespace {

// The limit is inclusive: 1000 bytes pass a limit of 1000 and 1001 do not. A refused body yields
// no reply at all, not a shortened one.
TEST(CurlHttpSession, AReplyBodyPastTheLimitFailsTheExchange) {
    struct Case {
        size_t bodyBytes;
        bool announced;  // with Content-Length, or ending with the connection
        // Zero does not mean unlimited; it leaves the request's own default standing, so 1048576
        // bytes are taken and 1048577 are not.
        size_t limit;
        bool taken;
    };
    const size_t mebibyte = size_t(1) << 20;
    // Both ways of ending a body are needed: without a Content-Length the size shows only as bytes
    // arrive, so a check of the announced length alone would let the unannounced cases through.
    const std::vector<Case> cases = {
        {1000, true, 1000, true},        {1001, true, 1000, false},
        {1000, false, 1000, true},       {1001, false, 1000, false},
        {mebibyte, false, 0, true},      {mebibyte + 1, true, 0, false},
        {4 * mebibyte, false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bodyBytes) + (c.announced ? " announced" : " until close"));
        LoopbackHttpServer server([&](const LoopbackHttpServer::Request&) {
            LoopbackHttpServer::Response response;
            response.body.assign(c.bodyBytes, 'x');
            response.announceLength = c.announced;
            return response;
        });
        HttpSession::Request request;
        request.url = server.baseURL() + "/feed";
        if (c.limit) request.maxBodyBytes = c.limit;  // else the default, 1 MiB
        // Created anew for each case and before the exchange, so the count of one below belongs to
        // this case alone.
        test::CapturedLog log;
        auto reply = CurlHttpSession::performNow(request);
        ASSERT_EQ(reply.has_value(), c.taken);
        if (reply) {
            EXPECT_EQ(reply->status, 200);
            EXPECT_EQ(reply->body.size(), c.bodyBytes);
        } else {
            EXPECT_EQ(log.count("reply body longer than " + std::to_string(request.maxBodyBytes) + " bytes"), 1u);
        }
    }
}

}  // namespace
