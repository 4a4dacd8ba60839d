// The servers tests start are their own: no variable of the desktop the tests run on reaches them,
// a server that cannot start says why in one line, and nothing of theirs stays behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "support/TestServers.hpp"

using namespace norvale;

namespace {

TEST(TestServers, ServicesSeeOnlyWhatTheTestGivesThem) {
    // As a desktop would have them, set after the test program left its own session.
    const std::map<std::string, std::string> desktop{{"DISPLAY", ":99"},
                                                     {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus"},
                                                     {"XDG_RUNTIME_DIR", "/run/user/1000"},
                                                     {"PULSE_SERVER", "unix:/run/user/1000/pulse/native"},
                                                     {"PULSE_COOKIE", "/home/someone/.config/pulse/cookie"}};
    for (const auto& [k, v] : desktop) ::setenv(k.c_str(), v.c_str(), 1);
    test::TempDir dir;
    const std::string log = dir.file("env.log");
    auto child = test::ChildProcess::service({"env"}, {{"DISPLAY", ":7"}}, log);
    EXPECT_EQ(child.waitExit(std::chrono::seconds(30)), 0);
    for (const auto& [k, v] : desktop) ::unsetenv(k.c_str());

    std::string seen;
    test::runCommand({"cat", log}, &seen);
    EXPECT_NE(seen.find("\nDISPLAY=:7\n"), std::string::npos) << seen;
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS=", "XDG_RUNTIME_DIR=", "PULSE_SERVER=", "PULSE_COOKIE="})
        EXPECT_EQ(seen.find(std::string("\n") + name), std::string::npos) << name << " reached the service\n" << seen;
    EXPECT_NE(seen.find("\nDBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/"), std::string::npos) << seen;
}

TEST(TestServers, AServerThatCannotStartSaysWhyInOneLine) {
    try {
        test::XServer x(test::XServer::Kind::xvfb, 0, 0);
        FAIL() << "Xvfb started with an empty screen";
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        EXPECT_TRUE(what.starts_with("the X server (Xvfb) did not start: ")) << what;
        EXPECT_GT(what.size(), std::string("the X server (Xvfb) did not start: ").size() + 3) << what;
        EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
}

TEST(TestServers, ServersLeaveNothingBehind) {
    // A temporary folder of this test's own, so servers that other tests run at the same time do not
    // count, and anything these two leave behind does.
    test::TempDir scratch;
    const char* previous = std::getenv("TMPDIR");
    const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    ::setenv("TMPDIR", scratch.path().c_str(), 1);
    {
        test::PulseServer pulse;
        test::XServer x;
        ASSERT_FALSE(std::filesystem::is_empty(scratch.path()));
        EXPECT_EQ(x.run({"xdpyinfo"}), 0);
    }
    if (saved) ::setenv("TMPDIR", saved->c_str(), 1);
    else ::unsetenv("TMPDIR");
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
        ADD_FAILURE() << "left behind: " << entry.path().filename().string();
}

}  // namespace
