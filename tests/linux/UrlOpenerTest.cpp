/*
 * Runs UrlOpener against a small shell script named xdg-open and checks what the script receives,
 * what is logged and what the callback reports. The fixture narrows PATH to one temporary folder,
 * so a handler exists only once a test has written it. Error lines are collected through the log
 * sink under a lock. Results can arrive after open has returned, so the tests poll for them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sys/stat.h>

#include "kit/Log.hpp"
#include "linux/desktop/UrlOpener.hpp"
#include "services/SystemSettingsLinks.hpp"
#include "support/TestServers.hpp"

using namespace norvale;
using namespace norvale::test;

namespace {

class UrlOpenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        // PATH is replaced rather than extended, so an xdg-open installed on the machine cannot be
        // picked up. It belongs to the whole process and has to be put back afterwards.
        setenv("PATH", bin_.path().c_str(), 1);
        setLogSink([this](LogLevel level, std::string_view category, std::string_view message) {
            std::lock_guard guard(lock_);
            if (level == LogLevel::error && category == "services") errors_.emplace_back(message);
        });
    }
    void TearDown() override {
        // The sink holds a pointer to this fixture, so it must be gone before the fixture is
        // destroyed.
        setLogSink(nullptr);
        setenv("PATH", savedPath_.c_str(), 1);
    }
    // The script names its shell by absolute path, as the narrowed PATH has no sh to find.
    void handler(const std::string& body) {
        std::ofstream(bin_.file("xdg-open")) << "#!/bin/sh\n" << body << "\n";
        chmod(bin_.file("xdg-open").c_str(), 0755);
    }
    // Hands out a copy, so callers can read it without holding the lock.
    std::vector<std::string> errors() {
        std::lock_guard guard(lock_);
        return errors_;
    }

    TempDir bin_, out_;
    std::string savedPath_;
    std::mutex lock_;
    std::vector<std::string> errors_;
};

TEST_F(UrlOpenerTest, HandsTheUrlOverAsOneArgument) {
    // printf repeats its format for each argument, so every argument ends in its own bar. Had the
    // link been split at its space, the file would hold more than one bar and differ from url +
    // "|".
    handler("printf '%s|' \"$@\" > " + out_.file("args"));
    const std::string url = "help:gnome-help/a11y; touch " + out_.file("injected");
    ASSERT_TRUE(UrlOpener::open(url));
    std::string args;
    ASSERT_TRUE(waitUntil([&] {
        std::ifstream in(out_.file("args"));
        args.assign(std::istreambuf_iterator<char>(in), {});
        return !args.empty();
    }));
    EXPECT_EQ(args, url + "|");
    EXPECT_FALSE(std::filesystem::exists(out_.file("injected")));
    EXPECT_TRUE(errors().empty());
}

// Whatever keeps a link from opening, the log gets one short line and the caller hears which link.
TEST_F(UrlOpenerTest, ALinkNothingOpensIsLoggedOnceAndReported) {
    struct Case {
        const char* why;
        std::optional<std::string> handler;  // none: no xdg-open on the PATH
        std::string url;
        const char* logged;
        // What open returns: whether a handler was started, not whether the link opened. A script
        // ending in status 3 therefore gives true and is still reported as a failure.
        bool started;
    };
    const std::string huge = "https://norvale.app/d/" + std::string(900 * 1024, 'a');
    const std::vector<Case> cases{
        {"no handler", std::nullopt, std::string(SystemSettingsLinks::screenRecording), "no URL handler", false},
        {"the handler fails", "exit 3", SystemSettingsLinks::loginItems(), "status 3", true},
        // Never handed over: the argument alone would fail to start a handler (E2BIG).
        {"longer than a link may be", "touch " + out_.file("ran"), huge, "longer than 2048 bytes", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Takes away the script of the previous case; otherwise a case without a handler could
        // find one.
        std::filesystem::remove(bin_.file("xdg-open"));
        if (c.handler) handler(*c.handler);
        {
            std::lock_guard guard(lock_);
            errors_.clear();
        }
        std::mutex reportedLock;
        std::vector<std::string> reported;
        EXPECT_EQ(UrlOpener::open(c.url,
                                  [&](const std::string& url) {
                                      std::lock_guard guard(reportedLock);
                                      reported.push_back(url);
                                  }),
                  c.started);
        ASSERT_TRUE(waitUntil([&] {
            std::lock_guard guard(reportedLock);
            return !reported.empty();
        }));
        {
            std::lock_guard guard(reportedLock);
            EXPECT_EQ(reported, std::vector<std::string>{c.url});
        }
        // Nothing waits for the log here, so the error has to be logged before the callback runs.
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_NE(errors()[0].find(c.logged), std::string::npos) << errors()[0].substr(0, 300);
        // Keeps the link itself, some 900 KiB in the last case, from being copied into the log.
        EXPECT_LT(errors()[0].size(), 300u);
    }
    EXPECT_FALSE(std::filesystem::exists(out_.file("ran")));
}

}  // namespace
