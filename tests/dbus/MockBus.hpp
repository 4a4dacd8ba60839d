#pragma once
// Mock system services on a private bus that serves as both the session and the system bus: logind
// and UPower from dbusmock's templates, and a bare screen-saver object whose methods a test adds;
// the desktop portal's settings, whose colour scheme a test sets and announces; or the bare private
// bus, for a test that starts its own mocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit/MainQueue.hpp"
#include "support/TestServers.hpp"

namespace norvale::test {

inline constexpr const char* kPython = "/usr/bin/python3";

inline std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A private dbus-daemon that serves as both the session and the system bus, and the services a test
// starts on it; both go away with it.
class PrivateBus {
public:
    PrivateBus() {
        daemon_ = ChildProcess({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, {}, dir_.file("address"));
        if (!waitUntil([&] { return readFile(dir_.file("address")).find('\n') != std::string::npos; }))
            throw std::runtime_error("dbus-daemon did not start");
        address_ = readFile(dir_.file("address"));
        address_.erase(address_.find('\n'));
        setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
    }
    ~PrivateBus() {
        mocks_.clear();
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // gdbus call on the private bus; throws when the call fails.
    std::string call(const std::string& dest, const std::string& path, const std::string& method,
                     std::vector<std::string> args = {}) const {
        std::vector<std::string> argv{"gdbus", "call", "--address", address_, "--dest", dest,
                                      "--object-path", path, "--method", method};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string out;
        if (runCommand(argv, &out) != 0) throw std::runtime_error("gdbus call " + method + " failed");
        return out;
    }

    // Runs a service and waits until it owns `name` on the bus.
    void start(const std::string& name, std::vector<std::string> argv) {
        mocks_.emplace_back(argv, std::map<std::string, std::string>{});
        bool up = waitUntil([&] {
            std::string out;
            runCommand({"gdbus", "call", "--address", address_, "--dest", "org.freedesktop.DBus", "--object-path",
                        "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", name},
                       &out);
            return out.find("true") != std::string::npos;
        }, std::chrono::seconds(20));
        if (!up) throw std::runtime_error("mock service " + name + " did not start");
    }

private:
    TempDir dir_;
    ChildProcess daemon_;
    std::string address_;
    std::vector<ChildProcess> mocks_;
};

class MockBus : public PrivateBus {
public:
    MockBus() {
        start("org.freedesktop.login1", {kPython, "-m", "dbusmock", "--template", "logind"});
        start("org.freedesktop.UPower", {kPython, "-m", "dbusmock", "--template", "upower"});
        start("org.freedesktop.ScreenSaver", {kPython, "-m", "dbusmock", "org.freedesktop.ScreenSaver",
                                              "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"});
    }

    std::string screenSaver(const std::string& method, std::vector<std::string> args = {}) const {
        return call("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", method, std::move(args));
    }
    std::string inhibitors() const {
        return call("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager.ListInhibitors");
    }
    void setOnBattery(bool onBattery) const {
        call("org.freedesktop.UPower", "/org/freedesktop/UPower", "org.freedesktop.DBus.Mock.UpdateProperties",
             {"org.freedesktop.UPower", std::string("{'OnBattery': <") + (onBattery ? "true" : "false") + ">}"});
    }
};

// The desktop portal's settings alone on a private session bus: its "color-scheme" answered to a
// Read and announced through SettingChanged, as the test says.
class MockPortal : public PrivateBus {
public:
    MockPortal() {
        start(kPortal, {kPython, "-m", "dbusmock", kPortal, kPath, "org.freedesktop.portal.Settings"});
    }

    // Read answers with the scheme wrapped twice, as the portal does.
    void answerReadWith(uint32_t scheme) const {
        mock("AddMethod", {"org.freedesktop.portal.Settings", "Read", "ss", "v",
                           "ret = dbus.UInt32(" + std::to_string(scheme) + ", variant_level=2)"});
    }
    void announce(uint32_t scheme) const {
        mock("EmitSignal", {"org.freedesktop.portal.Settings", "SettingChanged", "ssv",
                            "[<'org.freedesktop.appearance'>, <'color-scheme'>, <<uint32 " + std::to_string(scheme) + ">>]"});
    }

private:
    static constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
    static constexpr const char* kPath = "/org/freedesktop/portal/desktop";

    void mock(const std::string& method, std::vector<std::string> args) const {
        call(kPortal, kPath, "org.freedesktop.DBus.Mock." + method, std::move(args));
    }
};

inline size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class MainQueueTest : public ::testing::Test {
protected:
    void SetUp() override { main_.runInBackground(); }
    void TearDown() override { main_.stop(); }

    // Everything of these services belongs to the main queue.
    template <typename F> auto onMain(F&& work) {
        std::packaged_task<decltype(work())()> task(std::forward<F>(work));
        auto result = task.get_future();
        main_.post([&task] { task(); });
        return result.get();
    }

    MockBus bus_;
    AsioMainQueue main_;
};

}  // namespace norvale::test
