#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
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
        setenv("PATH", bin_.path().c_str(), 1);
        setLogSink([this](LogLevel level, std::string_view category, std::string_view message) {
            std::lock_guard guard(lock_);
            if (level == LogLevel::error && category == "services") errors_.emplace_back(message);
        });
    }
    void TearDown() override {
        setLogSink(nullptr);
        setenv("PATH", savedPath_.c_str(), 1);
    }
    void handler(const std::string& body) {
        std::ofstream(bin_.file("xdg-open")) << "#!/bin/sh\n" << body << "\n";
        chmod(bin_.file("xdg-open").c_str(), 0755);
    }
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

TEST_F(UrlOpenerTest, MissingOrFailingHandlerIsLogged) {
    EXPECT_FALSE(UrlOpener::open(std::string(SystemSettingsLinks::screenRecording)));
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_NE(errors()[0].find("no URL handler"), std::string::npos) << errors()[0];

    handler("exit 3");
    EXPECT_TRUE(UrlOpener::open(SystemSettingsLinks::loginItems()));
    EXPECT_TRUE(waitUntil([&] { return errors().size() == 2; }));
    EXPECT_NE(errors().back().find("status 3"), std::string::npos) << errors().back();
}

}  // namespace
