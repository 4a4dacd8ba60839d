// The update check against a loopback HTTP server this test starts, with alerts the test closes.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "app/LoggedUpdateAlerts.hpp"
#include "app/UpdateChecker.hpp"
#include "linux/curl/CurlHttpSession.hpp"
#include "support/LoopbackHttpServer.hpp"
#include "support/TestServers.hpp"

using namespace norvale;
using namespace std::chrono_literals;
using test::LoopbackHttpServer;

namespace {

// Keeps every alert open until the test closes it.
class HeldAlerts final : public UpdateAlerts {
public:
    // Called by the checker while the test thread polls count(), hence the lock. Alert and
    // callback are added under one hold of it, so a test that sees the count rise can rely on
    // takeLast() finding the matching callback.
    void show(const UpdateAlert& alert, std::function<void(std::optional<size_t>)> closed) override {
        std::lock_guard guard(lock);
        shown.push_back(alert);
        open.push_back(std::move(closed));
    }
    size_t count() {
        std::lock_guard guard(lock);
        return shown.size();
    }
    // Returns a copy, since a reference would outlive the lock and could dangle when the vector
    // grows. At least one alert must have been shown.
    UpdateAlert last() {
        std::lock_guard guard(lock);
        return shown.back();
    }
    // Hands the callback out without calling it. The caller runs it after the lock is released:
    // choosing a download leads to the opener given in checker(), which takes this same mutex, and
    // locking it twice on one thread would hang.
    std::function<void(std::optional<size_t>)> takeLast() {
        std::lock_guard guard(lock);
        auto closed = std::move(open.back());
        open.pop_back();
        return closed;
    }

    std::mutex lock;
    // Nothing is removed from here, so count() is the number of alerts ever shown, closed ones
    // included.
    std::vector<UpdateAlert> shown;
    // Callbacks of the alerts not closed yet; takeLast() removes the newest.
    std::vector<std::function<void(std::optional<size_t>)>> open;
};

const std::string kUpToDate = "You’re up to date";
const std::string kFailed = "Couldn’t check for updates";

class UpdateCheckerTest : public ::testing::Test {
protected:
    void SetUp() override { main_->runInBackground(); }
    void TearDown() override { main_->stop(); }

    // Runs the work on the main queue and blocks for its result; an exception thrown there comes
    // out of get() here. The posted lambda refers to a task on this stack, which is why the wait
    // cannot be skipped. Calling this from the main queue itself would wait for ever, as the queue
    // could not reach the task.
    template <typename F> auto onMain(F&& work) {
        std::packaged_task<decltype(work())()> task(std::forward<F>(work));
        auto result = task.get_future();
        main_->post([&task] { task(); });
        return result.get();
    }

    std::shared_ptr<UpdateChecker> checker(const std::string& base, std::chrono::milliseconds idle = 15s,
                                           std::chrono::milliseconds total = UpdateChecker::totalTimeout) {
        // The values are given by position. "1.2.0" is the installed version that the replies in
        // these tests are measured against, and the last two are the limits on silence and on the
        // whole exchange.
        UpdateChecker::Options options{base, "1.2.0", "https://norvale.app/#download", "norvale.app", idle, total};
        // Records the link instead of opening it, under the alerts' lock, which thus guards
        // opened_ as well.
        return UpdateChecker::make(session_, main_, alerts_, [this](const std::string& url) {
            std::lock_guard guard(alerts_->lock);
            opened_.push_back(url);
        }, options);
    }

    // One whole check: the alert it ends in, closed with `choice`.
    UpdateAlert check(const std::string& base, std::optional<size_t> choice = std::nullopt,
                      std::chrono::milliseconds idle = 15s,
                      std::chrono::milliseconds total = UpdateChecker::totalTimeout) {
        // A new checker for each call, so nothing carries over from a check made earlier in the
        // same test.
        auto c = checker(base, idle, total);
        // Read before the check starts: the count only grows, so a later check in the same test
        // waits for its own alert and not for one already shown.
        size_t before = alerts_->count();
        onMain([&] { c->checkForUpdates(); });
        EXPECT_TRUE(test::waitUntil([&] { return alerts_->count() > before; }, 60s));
        auto alert = alerts_->last();
        auto closed = alerts_->takeLast();
        // The choice is the index of the button, and nullopt means closed without one. It is
        // reported on the main queue, like the checker's other calls.
        onMain([&] { closed(choice); });
        // A check lasts until its alert is closed, not just until the reply is in;
        // ASecondRequestWhileOneRunsDoesNothing looks at the time in between.
        EXPECT_FALSE(onMain([&] { return c->isChecking(); }));
        return alert;
    }

    std::shared_ptr<AsioMainQueue> main_ = std::make_shared<AsioMainQueue>();
    std::shared_ptr<CurlHttpSession> session_ = CurlHttpSession::make();
    std::shared_ptr<HeldAlerts> alerts_ = std::make_shared<HeldAlerts>();
    std::vector<std::string> opened_;
};

LoopbackHttpServer::Response reply(int status, std::string body) { return {status, std::move(body)}; }

// A download link of `bytes` bytes.
std::string linkOf(size_t bytes) {
    // This start is 20 bytes long, so 2048 is filled up with 2028 letters. Fewer than 20 bytes
    // must not be asked for: the unsigned subtraction would wrap to a huge length.
    const std::string start = "https://norvale.app/";
    return start + std::string(bytes - start.size(), 'd');
}

std::string release(const std::string& downloadUrl) {
    // The link goes in unescaped, so it must hold no quote or backslash. 1.3.0 is newer than the
    // 1.2.0 of checker(), so a valid link leads to the offer of a download.
    return R"({"product":"ombrelune","version":"1.3.0","downloadUrl":")" + downloadUrl + "\"}";
}

TEST_F(UpdateCheckerTest, OnlyAValidReleaseInAn200ReplyIsJudged) {
    // Sent again below with 201 and 500, where the status alone must turn a good body into a
    // failure.
    const std::string newer = R"({"product":"ombrelune","version":"1.3.0","downloadUrl":"https://norvale.app/d/1.3.dmg"})";
    struct Case {
        LoopbackHttpServer::Response response;
        std::string message;
    };
    const std::vector<Case> cases{
        {reply(200, newer), "Ombrelune 1.3.0 is available"},
        {reply(200, R"({"product":"ombrelune","version":"1.2","downloadUrl":"http://x.example/a","build":null,"extra":1})"),
         kUpToDate},
        {reply(200, R"({"product":"ombrelune","version":"1.1.9","downloadUrl":"https://x.example/a"})"), kUpToDate},
        {reply(201, newer), kFailed},
        {reply(204, ""), kFailed},
        {reply(304, ""), kFailed},
        {reply(500, newer), kFailed},
        {reply(200, "<html></html>"), kFailed},
        {reply(200, R"({"version":"1.3.0","downloadUrl":"https://norvale.app/d"})"), kFailed},
        {reply(200, R"({"product":"Ombrelune","version":"1.3.0","downloadUrl":"https://norvale.app/d"})"), kFailed},
        {reply(200, R"({"product":"other","version":"1.3.0","downloadUrl":"https://norvale.app/d"})"), kFailed},
        {reply(200, R"({"product":"ombrelune","version":13,"downloadUrl":"https://norvale.app/d"})"), kFailed},
        {reply(200, R"({"product":"ombrelune","version":"1.3.0"})"), kFailed},
        {reply(200, R"({"product":"ombrelune","version":"1.3.0","downloadUrl":"not a url"})"), kFailed},
        // The link is opened by the desktop's handler: only web links may come in.
        {reply(200, R"({"product":"ombrelune","version":"1.3.0","downloadUrl":"file:///usr/bin/xterm"})"), kFailed},
        {reply(200, R"j({"product":"ombrelune","version":"1.3.0","downloadUrl":"javascript:alert(1)"})j"), kFailed},
        {reply(200, R"({"product":"ombrelune","version":"1.3.0","downloadUrl":"ftp://norvale.app/d"})"), kFailed},
        {reply(200, R"({"product":"ombrelune","version":"1.3.0","downloadUrl":"https:///d"})"), kFailed},
        {reply(200, R"({"product":"ombrelune","version":"1.3.0","downloadUrl":"https://@/d"})"), kFailed},
        // A link is handed to the desktop whole: up to 2 KiB, never a 900 KB one.
        {reply(200, release(linkOf(2048))), "Ombrelune 1.3.0 is available"},
        {reply(200, release(linkOf(2049))), kFailed},
        {reply(200, release(linkOf(900 * 1024))), kFailed},
    };
    size_t next = 0;
    LoopbackHttpServer server([&](const auto&) { return cases[next].response; });
    for (; next < cases.size(); ++next)
        EXPECT_EQ(check(server.baseURL()).messageText, cases[next].message) << cases[next].response.body.substr(0, 200);

    auto requests = server.requests();
    // One request per case: no failed reply was asked for a second time.
    ASSERT_EQ(requests.size(), cases.size());
    EXPECT_EQ(requests[0].method, "GET");
    // The installed version is not sent; whether the release is newer is decided on this side.
    EXPECT_EQ(requests[0].target, "/api/app/latest?product=ombrelune");
    EXPECT_EQ(requests[0].body, "");
}

TEST_F(UpdateCheckerTest, AlertsSayWhatTheyOfferAndOpenOnlyWhatWasChosen) {
    // The handler reads this text by reference, so assigning it between checks changes the next
    // reply. check() returns only after its own reply has been judged.
    std::string body = R"({"product":"ombrelune","version":"1.3.0","downloadUrl":"https://norvale.app/d/1.3",)"
                       R"("notes":"  <b>Faster</b> &amp; calmer\n\n"})";
    LoopbackHttpServer server([&](const auto&) { return reply(200, body); });

    auto available = check(server.baseURL(), 1);  // Later
    EXPECT_EQ(available.style, UpdateAlert::Style::informational);
    // The notes lose the blanks at both ends and are followed by one empty line. Tags and "&amp;"
    // stay as they came, since the text is not read as markup.
    EXPECT_EQ(available.informativeText,
              "<b>Faster</b> &amp; calmer\n\nYou have 1.2.0. Download the new version and install it over this one "
              "with your package manager or software center, then quit and start again. Your paired devices and "
              "settings stay right where they are.");
    EXPECT_EQ(available.buttons, (std::vector<std::string>{"Download", "Later"}));
    EXPECT_TRUE(opened_.empty());
    check(server.baseURL(), 0);  // Download
    EXPECT_EQ(opened_, std::vector<std::string>{"https://norvale.app/d/1.3"});

    body = R"({"product":"ombrelune","version":"1.3.0","downloadUrl":"https://norvale.app/d","notes":" \n\t\u3000 "})";
    // Notes made of blanks alone, the ideographic space among them, count as none: the text begins
    // directly with the installed version. Finding it at position 0 is a test for a prefix.
    EXPECT_EQ(check(server.baseURL()).informativeText.rfind("You have 1.2.0.", 0), 0u);

    body = R"({"product":"ombrelune","version":"1.2.0","downloadUrl":"https://norvale.app/d"})";
    auto current = check(server.baseURL(), 0);
    EXPECT_EQ(current.informativeText, "Ombrelune 1.2.0 is the newest version.");
    EXPECT_EQ(current.buttons, std::vector<std::string>{"OK"});

    body = "{}";
    auto failed = check(server.baseURL(), 0);  // OK
    EXPECT_EQ(failed.style, UpdateAlert::Style::warning);
    EXPECT_EQ(failed.informativeText,
              "Check your internet connection and try again, or download the latest Ombrelune from norvale.app.");
    EXPECT_EQ(failed.buttons, (std::vector<std::string>{"OK", "Open norvale.app"}));
    // Still the one download from before: OK opened nothing, neither on the up-to-date alert nor
    // on the failed one, although its index 0 is that of Download in the other alert.
    EXPECT_EQ(opened_.size(), 1u);
    // With no release there is no link to follow, so the second button leads to the page set in
    // the options.
    check(server.baseURL(), 1);
    EXPECT_EQ(opened_.back(), "https://norvale.app/#download");
}

TEST_F(UpdateCheckerTest, ASecondRequestWhileOneRunsDoesNothing) {
    LoopbackHttpServer server([](const auto&) {
        return reply(200, R"({"product":"ombrelune","version":"1.0","downloadUrl":"https://norvale.app/d"})");
    });
    auto c = checker(server.baseURL());
    // Both calls sit in one piece of work on the main queue, so no result can be handled there
    // between them and the second surely meets a running check.
    onMain([&] {
        c->checkForUpdates();
        c->checkForUpdates();
    });
    ASSERT_TRUE(test::waitUntil([&] { return alerts_->count() == 1; }, 60s));
    onMain([&] { c->checkForUpdates(); });  // the alert is still open
    EXPECT_TRUE(onMain([&] { return c->isChecking(); }));
    auto closed = alerts_->takeLast();
    onMain([&] { closed(std::nullopt); });
    // The calls made meanwhile were dropped, not kept for later: closing the alert brings neither
    // another request nor another alert.
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(alerts_->count(), 1u);

    onMain([&] { c->checkForUpdates(); });
    ASSERT_TRUE(test::waitUntil([&] { return alerts_->count() == 2; }, 60s));
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(UpdateCheckerTest, NoReplyOrSilenceIsAFailure) {
    std::string closedPort;
    {
        LoopbackHttpServer gone([](const auto&) { return reply(200, ""); });
        closedPort = gone.baseURL();
    }
    EXPECT_EQ(check(closedPort).messageText, kFailed);
    LoopbackHttpServer silent([](const auto&) {
        // The version would be newer, but the body stops after 10 bytes; a part of a reply must
        // never lead to an offer.
        auto r = reply(200, R"({"product":"ombrelune","version":"9.0","downloadUrl":"https://norvale.app/d"})");
        r.stallAfter = 10;
        return r;
    });
    EXPECT_EQ(check(silent.baseURL(), std::nullopt, 300ms).messageText, kFailed);

    // A reply that never stops coming, a byte at a time, ends at the total limit however lively it
    // is, and the next request starts a check of its own.
    std::atomic<int> answered = 0;
    LoopbackHttpServer trickling([&](const auto&) {
        // The 600 blanks at the end are valid in JSON, so the body still parses when it arrives
        // whole. At 50 ms a byte they alone take 30 seconds, and as no gap comes near the 15
        // seconds allowed for silence, only the total limit can end the first check.
        auto r = reply(200, release("https://norvale.app/d") + std::string(600, ' '));
        if (answered++ == 0) r.pauseBetweenBytes = 50ms;
        return r;
    });
    EXPECT_EQ(check(trickling.baseURL(), std::nullopt, 15s, 500ms).messageText, kFailed);
    // The same body under the same 500 ms, but sent without pauses, so the failure before was due
    // to the time and not to the content.
    EXPECT_EQ(check(trickling.baseURL(), std::nullopt, 15s, 500ms).messageText, "Ombrelune 1.3.0 is available");
    EXPECT_EQ(trickling.requests().size(), 2u);
}

TEST(UpdateVersions, IsNewerComparesDottedNumbers) {
    struct Case {
        const char* candidate;
        const char* current;
        bool newer;
    };
    const Case cases[] = {
        {"1.10", "1.9", true},      {"1.2", "1.2.0", false},     {"1.2.1", "1.2", true},
        {"2.0", "10.0", false},     {"2.0-beta", "1.9", true},   {"1.0.0-beta", "1.0.0", false},
        {"", "0.0", false},         {"1..3", "1.3", false},      {".5", "5", false},
        {"+2", "1", true},          {"-1", "0", false},          {"1. 2", "1.1", false},
        {"1.x", "1.0", false},      {"99999999999999999999", "1", false},
        {"1.0.1", "1.0.0.9", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpdateChecker::isNewer(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;

}

TEST(UpdateChecker, HostNameOfAWebAddress) {
    // User name and port are left out, while an IPv6 address keeps its brackets. The host ends at
    // "?", so an @ in the query cannot pass a later name off as the host. Whatever is not a usable
    // web address gives an empty string.
    const std::pair<const char*, const char*> cases[] = {
        {"https://norvale.app/#download", "norvale.app"},
        {"HTTP://user@host.example:8080/x", "host.example"},
        {"https://[2001:db8::1]:8443/d", "[2001:db8::1]"},
        {"https://norvale.app?x=@evil.example", "norvale.app"},
        {"ftp://norvale.app/d", ""},
        {"https:///d", ""},
        {"https://no spaces.example/", ""},
    };
    for (const auto& [url, host] : cases) EXPECT_EQ(UpdateChecker::hostName(url), host) << url;
}

TEST(UpdateChecker, AnAlertShowsAFewLinesOfWhatTheBackEndSent) {
    // Built by hand rather than parsed, which shows that the texts are shortened where the alert
    // is made.
    AppRelease release{"ombrelune", std::string(1000, '9'), std::nullopt, std::string(50'000, 'n'), "https://x.example/d",
                       std::nullopt};
    const auto alert = UpdateChecker::availableAlert(release, "1.0");
    EXPECT_EQ(alert.messageText, "Ombrelune " + std::string(UpdateChecker::shownVersionChars, '9') + "… is available");
    // The ellipsis is added after the full number of characters, and the app's own sentences still
    // follow the shortened notes.
    EXPECT_EQ(alert.informativeText.rfind(std::string(UpdateChecker::shownNotesChars, 'n') + "…\n\nYou have 1.0.", 0), 0u);
}

// A direction control in the back end's texts reorders nothing: overrides go, right-to-left words
// come isolated (each paragraph of the notes by itself), and the version keeps one line.
TEST(UpdateChecker, TheBackEndsTextsReadInTheOrderTheyWereWritten) {
    // The Unicode marks that open and close an isolate. Text between them cannot change the order
    // of the words around it, such as the "is available" after a Hebrew version.
    const std::string FSI = "\u2068", PDI = "\u2069";
    struct Case {
        std::string version, notes;
        std::string title, notesShown;
    };
    for (const Case& c : std::vector<Case>{
             {"2.0\u202E", "\u202ERLO-txt.exe\u202C", "Ombrelune 2.0 is available", "RLO-txt.exe"},
             {"\u05D1\u05D8\u05D0 2", "Fixes\n\u05E9\u05DC\u05D5\u05DD 2\n\u2067done",
              "Ombrelune " + FSI + "\u05D1\u05D8\u05D0 2" + PDI + " is available",
              "Fixes\n" + FSI + "\u05E9\u05DC\u05D5\u05DD 2" + PDI + "\ndone"},
             {"2.0\n<b>beta</b>", "<a href=\"file:///etc/passwd\">x</a>", "Ombrelune 2.0 <b>beta</b> is available",
              "<a href=\"file:///etc/passwd\">x</a>"},
         }) {
        AppRelease release{"ombrelune", c.version, std::nullopt, c.notes, "https://x.example/d", std::nullopt};
        const auto alert = UpdateChecker::availableAlert(release, "1.0");
        EXPECT_EQ(alert.messageText, c.title);
        EXPECT_EQ(alert.informativeText.rfind(c.notesShown + "\n\nYou have 1.0.", 0), 0u) << alert.informativeText;
    }
}

TEST(LoggedUpdateAlerts, LogsNotesAsPlainTextOnOneLineAndChoosesNothing) {
    AppRelease release{"ombrelune", "2.0", std::nullopt, "<b>New</b>\n[info] app: forged line\x1b[31m", "https://x.example/d",
                       std::nullopt};
    // The line break in the notes becomes a backslash and an "n", so the text after it cannot pass
    // for a log entry of its own. The escape character is written out too and cannot colour a
    // terminal.
    auto line = LoggedUpdateAlerts::line(UpdateChecker::availableAlert(release, "1.0"));
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_NE(line.find("<b>New</b>\\n[info] app: forged line\\x1B[31m"), std::string::npos) << line;
    // Direction marks are written as escapes too, so the line reads in the order it was written.
    release.notes = "\u202Eexe.txt \u05D0";
    line = LoggedUpdateAlerts::line(UpdateChecker::availableAlert(release, "1.0"));
    // Two steps meet here: the alert drops the override and isolates the paragraph because of its
    // Hebrew letter, then the log line spells out the two isolate marks. The letter itself stays
    // readable.
    EXPECT_NE(line.find("\\u2068exe.txt \u05D0\\u2069"), std::string::npos) << line;
    // The outer optional tells whether the callback ran at all, the inner one what it was given.
    // It is checked right after show(), so the callback has to run before that call returns.
    std::optional<std::optional<size_t>> chosen;
    LoggedUpdateAlerts().show(UpdateChecker::upToDateAlert("1.0"), [&](std::optional<size_t> c) { chosen = c; });
    ASSERT_TRUE(chosen);
    EXPECT_FALSE(*chosen);
}

}  // namespace
