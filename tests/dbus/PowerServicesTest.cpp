// Power assertions, the power source and the screen-lock query against mock system services on a
// private bus that serves as both the session and the system bus.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>

#include "kit/Log.hpp"
#include "linux/dbus/DBusPowerAssertions.hpp"
#include "linux/dbus/SessionBusCalls.hpp"
#include "linux/dbus/LoginSession.hpp"
#include "linux/dbus/UPowerSource.hpp"
#include "services/KeepAwake.hpp"
#include "dbus/MockBus.hpp"

using namespace norvale;
using namespace norvale::test;

namespace {

using PowerServicesTest = MainQueueTest;

TEST_F(PowerServicesTest, KeepAwakeHoldsOneScreenSaverInhibitionAndGivesItBack) {
    DBusPowerAssertions assertions;
    {
        // The inner scope destroys keepAwake before the last count, which checks that its
        // destructor gives the inhibition back.
        KeepAwake keepAwake(assertions);
        // A screen saver that cannot inhibit: nothing held, and turning it off again does nothing.
        keepAwake.set(true);
        EXPECT_FALSE(keepAwake.isHeld());
        keepAwake.set(false);

        // The mock gains its methods only now, so the attempt above failed and this one can
        // succeed. Inhibit answers with the cookie 7, which UnInhibit must receive to end the same
        // inhibition.
        bus_.screenSaver("org.freedesktop.DBus.Mock.AddMethod",
                         {"org.freedesktop.ScreenSaver", "Inhibit", "ss", "u", "ret = 7"});
        bus_.screenSaver("org.freedesktop.DBus.Mock.AddMethod",
                         {"org.freedesktop.ScreenSaver", "UnInhibit", "u", "", ""});
        keepAwake.set(true);
        // Turning it on twice must not inhibit twice: a second cookie would need its own release.
        // The count of the reason text below shows a single call.
        keepAwake.set(true);
        EXPECT_TRUE(keepAwake.isHeld());
        auto calls = bus_.screenSaver("org.freedesktop.DBus.Mock.GetMethodCalls", {"Inhibit"});
        EXPECT_EQ(count(calls, "'Ombrelune: a device is connected'"), 1u) << calls;
        // A recorded UnInhibit call would show its cookie as a uint32, so zero matches mean
        // nothing was released yet.
        EXPECT_EQ(count(bus_.screenSaver("org.freedesktop.DBus.Mock.GetMethodCalls", {"UnInhibit"}), "uint32"), 0u);

        keepAwake.set(false);
        EXPECT_FALSE(keepAwake.isHeld());
        calls = bus_.screenSaver("org.freedesktop.DBus.Mock.GetMethodCalls", {"UnInhibit"});
        EXPECT_EQ(count(calls, "<uint32 7>"), 1u) << calls;

        keepAwake.set(true);  // held when destroyed
    }
    auto calls = bus_.screenSaver("org.freedesktop.DBus.Mock.GetMethodCalls", {"UnInhibit"});
    // The mock's log adds up over the test: one release from set(false) and one from the
    // destructor make two.
    EXPECT_EQ(count(calls, "<uint32 7>"), 2u) << calls;
}

TEST_F(PowerServicesTest, ScreenLockFromLoginSessionElseScreenSaver) {
    bus_.call("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.DBus.Mock.AddSession",
              {"c7", "seat0", "1000", "user", "true"});
    // The variable names the session to ask logind about, and matches the one added to the mock
    // above.
    setenv("XDG_SESSION_ID", "c7", 1);
    EXPECT_FALSE(LoginSession::isScreenLocked());
    bus_.call("org.freedesktop.login1", "/org/freedesktop/login1/session/c7",
              "org.freedesktop.login1.Session.SetLockedHint", {"true"});
    EXPECT_TRUE(LoginSession::isScreenLocked());

    // A session logind does not know: the screen saver answers, and without it the screen counts as unlocked.
    setenv("XDG_SESSION_ID", "nosuch", 1);
    EXPECT_FALSE(LoginSession::isScreenLocked());
    // The session id stays unknown to logind, so the change from false to true can come only from
    // the screen saver's new answer.
    bus_.screenSaver("org.freedesktop.DBus.Mock.AddMethod",
                     {"org.freedesktop.ScreenSaver", "GetActive", "", "b", "ret = True"});
    EXPECT_TRUE(LoginSession::isScreenLocked());
    unsetenv("XDG_SESSION_ID");
}

// Many desktops have no screen saver service, and some sessions no session bus: every sign-in tries
// to keep the screen on and to declare user activity, and the log says what is missing once, as a notice.
TEST(WithoutAScreenSaver, EverySignInTriesAndTheLogTellsEachFailureOnce) {
    std::mutex m;
    std::vector<std::pair<LogLevel, std::string>> lines;
    // The level is kept beside the text, because the test checks both.
    setLogSink([&](LogLevel level, std::string_view, std::string_view message) {
        std::lock_guard l(m);
        lines.emplace_back(level, message);
    });
    for (bool bus : {true, false}) {
        SCOPED_TRACE(bus ? "a session bus without a screen saver" : "no session bus");
        // Only the first round starts a bus, a bare one where nothing owns the screen saver's
        // name. It ends with the round and takes its address variables with it.
        std::optional<PrivateBus> privateBus;
        TempDir dir;
        if (bus)
            privateBus.emplace();
        else
            setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir.file("no-bus")).c_str(), 1);
        lines.clear();
        {
            // Both objects are new in each round, and each round expects its two lines again. A
            // single flag for the whole process would leave the second round silent.
            DBusPowerAssertions assertions;
            ScreenSaverActivity activity;
            // Three sign-ins make six failing attempts, but each object may report only its first,
            // which leaves two lines.
            for (int signIn = 0; signIn < 3; ++signIn) {
                EXPECT_FALSE(assertions.create(PowerAssertionType::preventUserIdleDisplaySleep, "a device is connected"));
                activity.declare("a device connected");
            }
        }
        std::lock_guard l(m);
        // This has to stop the test on a mismatch, since both lines are read by index below. The
        // first sign-in fixes their order: the power assertion, then the user activity.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NE(lines[0].second.find("power assertion: no "), std::string::npos) << lines[0].second;
        EXPECT_NE(lines[1].second.find("cannot declare user activity"), std::string::npos) << lines[1].second;
        for (const auto& [level, text] : lines) EXPECT_EQ(level, LogLevel::notice) << text;
        if (!bus) unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    setLogSink(nullptr);
}

// Builds a small copy of the kernel's power supply class for each case, with one directory per
// supply and one file per attribute, and passes its path in place of the real one.
TEST(PowerSupplySysfs, OnPowerAdapterFromSupplyClass) {
    struct Supply {
        std::string name, type, online, present, scope;
    };
    // The unplugged laptop is the one case that expects false: its adapter has online 0 and a
    // battery is present. A battery with scope Device belongs to a peripheral, and one with
    // present 0 is an empty bay, so neither means that the computer runs on battery.
    struct Case {
        const char* what;
        std::vector<Supply> supplies;
        bool onPower;
    } cases[] = {
        {"no information counts as on power", {}, true},
        {"desktop with mains only", {{"AC", "Mains", "1", "", ""}}, true},
        {"laptop on its adapter", {{"AC", "Mains", "1", "", ""}, {"BAT0", "Battery", "", "1", ""}}, true},
        {"laptop unplugged", {{"AC", "Mains", "0", "", ""}, {"BAT0", "Battery", "", "1", ""}}, false},
        {"USB-C charger", {{"ucsi", "USB", "1", "", ""}, {"BAT0", "Battery", "", "1", ""}}, true},
        {"only a mouse battery", {{"hid-mouse", "Battery", "", "1", "Device"}}, true},
        {"empty battery bay", {{"BAT1", "Battery", "", "0", ""}}, true},
    };
    for (const auto& c : cases) {
        // A new directory for each case keeps the supplies of one out of the next.
        TempDir dir;
        for (const auto& s : c.supplies) {
            // The directory must come first, since opening a file for writing does not create its
            // parents.
            std::filesystem::create_directories(dir.file(s.name));
            std::ofstream(dir.file(s.name + "/type")) << s.type << "\n";
            // An empty field leaves its file out, so the reader also meets supplies that lack an
            // attribute.
            if (!s.online.empty()) std::ofstream(dir.file(s.name + "/online")) << s.online << "\n";
            if (!s.present.empty()) std::ofstream(dir.file(s.name + "/present")) << s.present << "\n";
            if (!s.scope.empty()) std::ofstream(dir.file(s.name + "/scope")) << s.scope << "\n";
        }
        EXPECT_EQ(UPowerSource::onPowerAdapterFromSysfs(dir.path()), c.onPower) << c.what;
    }
}

}  // namespace
