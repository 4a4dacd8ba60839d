// The support client against a loopback HTTP server this test starts, and the request's own rules.
#include <gtest/gtest.h>

#include <future>

#include "app/SupportClient.hpp"
#include "linux/curl/CurlHttpSession.hpp"
#include "support/LoopbackHttpServer.hpp"

using namespace norvale;
using namespace std::chrono_literals;
using test::LoopbackHttpServer;

namespace {

// Compared byte for byte, typographic apostrophe included.
const std::string kOffline = "Ombrelune couldn’t reach the support server. Check your internet connection and try again.";
const std::string kUnavailable = "Support couldn’t take your message just now. Please try again in a little while.";

// Subject and diagnostics stay unset, so that the body test can show both members missing from
// what is sent.
SupportRequest sample() {
    SupportRequest request;
    request.kind = SupportRequest::Kind::question;
    request.email = "ana@example.org";
    request.message = "How do I pair?";
    return request;
}

class SupportClientTest : public ::testing::Test {
protected:
    // The queue turns on a thread of its own because the test thread blocks in send(); a result
    // posted to a queue nobody turns would never arrive.
    void SetUp() override { main_->runInBackground(); }
    void TearDown() override { main_->stop(); }

    // Sends through a client on `base` and waits for the result, which must arrive on the main queue.
    SupportResult send(const std::string& base, const SupportRequest& request = sample(),
                       std::chrono::milliseconds idle = SupportClient::idleTimeout) {
        // The client and the promise live in this frame, and the callback refers to the promise.
        // Blocking here until the result is in keeps both alive for the whole exchange.
        SupportClient client(session_, main_, base, idle);
        std::promise<SupportResult> result;
        client.send(request, [&](SupportResult r) {
            EXPECT_TRUE(main_->isCurrent());
            result.set_value(std::move(r));
        });
        auto future = result.get_future();
        // A missed deadline is recorded as a failure, but get() below goes on waiting, so the
        // callback never finds the promise gone.
        EXPECT_EQ(future.wait_for(60s), std::future_status::ready);
        return future.get();
    }

    std::shared_ptr<AsioMainQueue> main_ = std::make_shared<AsioMainQueue>();
    std::shared_ptr<CurlHttpSession> session_ = CurlHttpSession::make();
};

// Serves the failure messages alone; results are compared as variants, so the kind of error counts
// and not just its text.
std::string describe(const SupportResult& result) {
    if (auto* ticket = std::get_if<std::string>(&result)) return "ticket " + *ticket;
    return "error " + std::get<SupportError>(result).errorDescription();
}

TEST_F(SupportClientTest, RepliesBecomeATicketARejectionOrUnavailable) {
    struct Case {
        int status;
        std::string body;
        SupportResult expected;
    };
    // A ticket counts under 200 and 201, and the back end's own words are shown for 400 and 429.
    // Elsewhere the body changes nothing: a 422 with a message and a 301 with a ticket both end as
    // unavailable. An empty ticket or message is treated like a missing one.
    const std::vector<Case> cases{
        {201, R"({"ticketId":"T-1"})", std::string("T-1")},
        {200, R"({"ticketId":" T 2 ","message":"thanks"})", std::string(" T 2 ")},  // exactly as sent
        {201, R"({"ticketId":""})", SupportError::unavailable()},
        {201, R"({"ticketId":null})", SupportError::unavailable()},
        {200, R"({"ticketId":42})", SupportError::unavailable()},  // a number is no answer at all
        {200, "<html><body>ok</body></html>", SupportError::unavailable()},
        {200, R"(["T-1"])", SupportError::unavailable()},
        {400, R"({"message":"Please write a little more."})", SupportError::rejected("Please write a little more.")},
        {429, R"({"message":"<b>Slow down</b>"})", SupportError::rejected("<b>Slow down</b>")},
        {400, R"({"message":""})", SupportError::unavailable()},
        {400, R"({"ticketId":"T-3"})", SupportError::unavailable()},
        {422, R"({"message":"Invalid e-mail"})", SupportError::unavailable()},
        {500, R"({"message":"boom"})", SupportError::unavailable()},
        {301, R"({"ticketId":"T-4"})", SupportError::unavailable()},
        // The form shows a few lines of a refusal, however long the back end's words.
        {400, R"({"message":")" + std::string(950'000, 'x') + "\"}",
         SupportError::rejected(std::string(SupportClient::shownMessageChars, 'x') + "…")},
    };
    // The server's handler reads this index by reference. It moves on only after send() has
    // returned, so each request is answered with the case being checked.
    size_t next = 0;
    LoopbackHttpServer server([&](const auto&) { return LoopbackHttpServer::Response{cases[next].status, cases[next].body}; });
    for (; next < cases.size(); ++next) {
        const auto& c = cases[next];
        auto got = send(server.baseURL());
        // One body is 950,000 characters long; a failure message quotes the first 100 bytes.
        const std::string shown = c.body.substr(0, 100);
        EXPECT_EQ(got, c.expected) << c.status << " " << shown << " gave " << describe(got).substr(0, 400);
        // The same body goes straight to the parser without a network, so a mismatch in one check
        // but not the other tells transport and reading apart.
        EXPECT_EQ(SupportClient::ticketID(c.body, c.status), c.expected) << c.status << " " << shown;
    }
    // A reply that is not HTTP at all counts as status 0.
    EXPECT_EQ(SupportClient::ticketID(R"({"ticketId":"T-5"})", 0), SupportResult(SupportError::unavailable()));
}

TEST_F(SupportClientTest, NoReplyOrASilentBackEndIsOffline) {
    std::string closedPort;
    {
        // The server ends with this block, which leaves a loopback address where nobody accepts
        // the connection.
        LoopbackHttpServer gone([](const auto&) { return LoopbackHttpServer::Response{}; });
        closedPort = gone.baseURL();
    }
    EXPECT_EQ(send(closedPort), SupportResult(SupportError::offline()));

    // Silent before the head, and silent half-way through the body: the wait for data runs out.
    for (size_t sent : {size_t(0), size_t(5)}) {
        LoopbackHttpServer silent([&](const auto&) {
            // Status and ticket are both good, so an answer cut short must not be judged by its
            // head: with 5 bytes of body sent, the result is still offline, not a ticket and not
            // unavailable.
            LoopbackHttpServer::Response r{201, R"({"ticketId":"late"})"};
            r.stallAfter = sent;
            return r;
        });
        auto result = send(silent.baseURL(), sample(), 300ms);
        ASSERT_EQ(result, SupportResult(SupportError::offline())) << sent;
        EXPECT_EQ(std::get<SupportError>(result).errorDescription(), kOffline);
    }
    // A reply that keeps coming slowly is not cut off by the wait for data; only the whole exchange has a
    // (far longer) limit.
    LoopbackHttpServer slow([](const auto&) {
        // The body has 19 bytes, so pauses of 100 ms add up to about 1.8 seconds. That is well
        // over the 700 ms allowed below for silence, while each single gap stays under it.
        LoopbackHttpServer::Response r{201, R"({"ticketId":"slow"})"};
        r.pauseBetweenBytes = 100ms;
        return r;
    });
    EXPECT_EQ(send(slow.baseURL(), sample(), 700ms), SupportResult(std::string("slow")));

    EXPECT_EQ(SupportError::unavailable().errorDescription(), kUnavailable);
    // The refusal comes out with its markup neither removed nor escaped, so whoever displays it
    // has to treat it as plain text.
    EXPECT_EQ(SupportError::rejected("No <i>markup</i>").errorDescription(), "No <i>markup</i>");
}

TEST_F(SupportClientTest, PostsTheBodyWithItsMembersInOrder) {
    LoopbackHttpServer server([](const auto&) { return LoopbackHttpServer::Response{201, R"({"ticketId":"T"})"}; });
    // The values need care in JSON: quotes and a line break must be escaped, while the dash and
    // the accented letter are expected as plain UTF-8.
    auto full = sample();
    full.kind = SupportRequest::Kind::problem;
    full.subject = "Crash \"quoted\"";
    full.message = "Line 1\nLine 2 – café";
    full.diagnostics = SupportRequest::Diagnostics{"1.2.0", "45", "Debian GNU/Linux 12", "ThinkPad X1", "fr_FR"};
    // The results are ignored, but send() returns only once the exchange is over, so the recorded
    // requests stand in this order.
    send(server.baseURL() + "/", full);  // a trailing slash in the base still gives one slash
    send(server.baseURL(), sample());

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& r : requests) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, "/api/support");
        // Header names are looked up in lower case, and at() throws for a missing one, which fails
        // the test instead of comparing with an empty value.
        EXPECT_EQ(r.headers.at("content-type"), "application/json");
        EXPECT_EQ(r.headers.at("accept"), "application/json");
    }
    // Compared as text rather than as parsed JSON, so the order of the members is part of the
    // expectation. The product comes from the client; the request above never sets it.
    EXPECT_EQ(requests[0].body,
              R"({"product":"ombrelune","kind":"problem","email":"ana@example.org","subject":"Crash \"quoted\"",)"
              R"("message":"Line 1\nLine 2 – café","diagnostics":{"appVersion":"1.2.0","build":"45",)"
              R"("osVersion":"Debian GNU/Linux 12","model":"ThinkPad X1","locale":"fr_FR"}})");
    // Unset members are left out altogether, not sent as null or as empty strings.
    EXPECT_EQ(requests[1].body,
              R"({"product":"ombrelune","kind":"question","email":"ana@example.org","message":"How do I pair?"})");

    // A text that is not UTF-8 cannot be encoded: nothing is sent.
    auto broken = sample();
    broken.message = "\xff\xfe";
    SupportClient client(session_, main_, server.baseURL());
    // The error leaves send() itself, on the calling thread, and is not delivered as a
    // SupportResult. A caller must therefore be ready for both an exception and a callback.
    EXPECT_ANY_THROW(client.send(broken, [](SupportResult) { ADD_FAILURE() << "sent"; }));
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST(SupportRequest, EmailCheck) {
    // Blanks are cut at the ends but refused inside, and there must be exactly one @ with text
    // before it. The domain needs a dot with text on both sides, though not every dot has to
    // qualify: ".example.org" passes by its second dot, while ".c" and "c." have none that does.
    const std::pair<const char*, bool> cases[] = {
        {"ana@example.org", true},
        {"  ana@example.org \n", true},
        {"\u3000ana@example.org\u00a0", true},  // ideographic and no-break space trimmed too
        {"ana@ex..org", true},
        {"ana@example.org.", true},
        {"ana@.example.org", true},
        {"ünï@bücher.de", true},
        {"ana@b.c", true},
        {"ana.example.org", false},
        {"ana@@example.org", false},
        {"a@na@example.org", false},
        {"ana @example.org", false},
        {"ana@exam\u00a0ple.org", false},
        {"@example.org", false},
        {"ana@example", false},
        {"ana@.c", false},
        {"ana@c.", false},
        {"ana@.", false},
        {"", false},
        {"ana@exa\xffmple.org", false},
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(SupportRequest::isValidEmail(text), valid) << text;
}

TEST(SupportRequest, DiagnosticsNameTheSystemFromOsRelease) {
    // Quotes around values go, and a trailing ".0" is dropped from a version of three parts:
    // 3.19.0 reads 3.19, but 3.19.2 stays whole. Without a version the name stands alone; an empty
    // or absent file gives "Linux".
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n", "Debian GNU/Linux 12"},
        {"NAME=Alpine\nVERSION_ID=3.19.0\n", "Alpine 3.19"},
        {"NAME=Alpine\nVERSION_ID=3.19.2\n", "Alpine 3.19.2"},
        {"NAME=Arch Linux\n", "Arch Linux"},
        {"", "Linux"},
        {std::nullopt, "Linux"},
    };
    for (const auto& [release, expected] : cases)
        EXPECT_EQ(SupportRequest::Diagnostics::osVersionFrom(release), expected) << release.value_or("(none)");

    using D = SupportRequest::Diagnostics;
    // The first entry that is neither null nor empty decides, cut at "." or "@". A "C" in front
    // therefore wins over the de_DE behind it and gives en_US_POSIX, the same as having no entry.
    EXPECT_EQ(D::localeFrom({nullptr, "", "de_DE.UTF-8"}), "de_DE");
    EXPECT_EQ(D::localeFrom({"sr_RS@latin", nullptr, "en_GB.UTF-8"}), "sr_RS");
    EXPECT_EQ(D::localeFrom({"C.UTF-8", nullptr, "de_DE"}), "en_US_POSIX");
    EXPECT_EQ(D::localeFrom({nullptr, nullptr, nullptr}), "en_US_POSIX");

    D d{"1.2.0", "45", "Debian GNU/Linux 12", "ThinkPad X1", "fr_FR"};
    EXPECT_EQ(d.summary(), "Ombrelune 1.2.0 (45) · Debian GNU/Linux 12 · ThinkPad X1 · fr_FR");
}

}  // namespace
