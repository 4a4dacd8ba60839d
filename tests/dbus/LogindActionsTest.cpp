/*
 * Runs the lock and suspend actions against a mock logind, then reads its call log for the
 * arguments that arrived.
 */
#include <gtest/gtest.h>

#include "MockBus.hpp"
#include "linux/dbus/LogindActions.hpp"

using namespace norvale;

TEST(LogindActions, LocksTheOwnSessionAndSuspendsWithoutAsking) {
    test::MockBus bus;
    setenv("XDG_SESSION_ID", "c7", 1);
    EXPECT_EQ(LogindActions::lockSession(), std::nullopt);
    EXPECT_EQ(LogindActions::suspend(), std::nullopt);
    unsetenv("XDG_SESSION_ID");
    std::string calls = bus.call("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.DBus.Mock.GetCalls");
    EXPECT_NE(calls.find("'LockSession', [<'c7'>]"), std::string::npos) << calls;
    // False is logind's interactive argument, so no authorization prompt may appear.
    EXPECT_NE(calls.find("'Suspend', [<false>]"), std::string::npos) << calls;
}
