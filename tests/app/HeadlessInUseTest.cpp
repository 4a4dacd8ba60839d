// The headless host as a child process against mock screen-saver, logind and UPower services: a
// signed-in device keeps the display awake, and the settings file steers keep-awake and the
// stay-reachable mode while the host runs.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "dbus/MockBus.hpp"
#include "support/HostProcess.hpp"

using namespace norvale;
using namespace std::chrono_literals;

namespace {

constexpr const char* kKeepAwake = "'Ombrelune: a device is connected'";
constexpr const char* kReachable = "Ombrelune: staying reachable for your devices";

class HeadlessInUseTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto [method, in, out, code] : {std::tuple{"Inhibit", "ss", "u", "ret = 7"}, {"UnInhibit", "u", "", ""},
                                             {"SimulateUserActivity", "", "", ""}})
            bus_.screenSaver("org.freedesktop.DBus.Mock.AddMethod", {"org.freedesktop.ScreenSaver", method, in, out, code});
        host_.environment["DBUS_SESSION_BUS_ADDRESS"] = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        host_.environment["DBUS_SYSTEM_BUS_ADDRESS"] = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    }

    size_t calls(const char* method, const std::string& part) const {
        return test::count(bus_.screenSaver("org.freedesktop.DBus.Mock.GetMethodCalls", {method}), part);
    }
    // SimulateUserActivity takes no arguments: each recorded call reads "(uint64 <time>, [])".
    size_t activity() const { return calls("SimulateUserActivity", "[])"); }
    bool eventually(const std::function<bool()>& condition) const {
        return test::waitUntil(condition, test::HostProcess::patience);
    }
    // Replaces settings the way another program would: a whole new file moved into place.
    void changeSettings(const nlohmann::json& changes) const {
        auto path = host_.dir.file("state/settings.json");
        auto settings = nlohmann::json::parse(test::readFile(path), nullptr, false);
        if (!settings.is_object()) settings = nlohmann::json::object();
        settings.update(changes);
        std::ofstream(path + ".new") << settings.dump();
        std::filesystem::rename(path + ".new", path);
    }

    test::MockBus bus_;
    test::HostProcess host_;
};

TEST_F(HeadlessInUseTest, SignedInDevicesKeepTheDisplayAwakeAsTheSettingsSay) {
    auto process = host_.startLogged();
    ASSERT_TRUE(eventually([&] { return bus_.inhibitors().find(kReachable) != std::string::npos; })) << host_.logText();
    SerialQueue client("test.client");

    ASSERT_TRUE(host_.pairingLink());
    auto firstLink = test::readFile(host_.qrFile);  // pairing with it makes the host issue another
    auto phone = host_.pairedDevice(client);
    ASSERT_TRUE(phone);
    ASSERT_TRUE(eventually([&] { return calls("Inhibit", kKeepAwake) == 1; })) << host_.logText();
    EXPECT_EQ(activity(), 1u) << "user activity is declared as keep-awake takes hold";

    // The last device leaving lets the display sleep again.
    phone.reset();
    ASSERT_TRUE(eventually([&] { return calls("UnInhibit", "<uint32 7>") == 1; })) << host_.logText();

    // Signed in again, then keep-awake turned off in the settings file: released while in use.
    ASSERT_TRUE(eventually([&] { return test::readFile(host_.qrFile) != firstLink; }));
    phone = host_.pairedDevice(client);
    ASSERT_TRUE(phone);
    ASSERT_TRUE(eventually([&] { return calls("Inhibit", kKeepAwake) == 2; })) << host_.logText();
    EXPECT_EQ(activity(), 2u);
    changeSettings({{"keepAwake", false}});
    ASSERT_TRUE(eventually([&] { return calls("UnInhibit", "<uint32 7>") == 2; })) << host_.logText();
    changeSettings({{"keepAwake", true}});
    ASSERT_TRUE(eventually([&] { return calls("Inhibit", kKeepAwake) == 3; })) << host_.logText();

    // The stay-reachable mode follows the file too.
    changeSettings({{"stayReachable", "off"}});
    EXPECT_TRUE(eventually([&] { return bus_.inhibitors().find(kReachable) == std::string::npos; })) << bus_.inhibitors();
    EXPECT_EQ(activity(), 3u);

    EXPECT_EQ(process.signalAndWait(SIGTERM, test::HostProcess::patience), 0) << host_.logText();
    EXPECT_EQ(calls("UnInhibit", "<uint32 7>"), 3u) << "released on the way out";
}

}  // namespace
