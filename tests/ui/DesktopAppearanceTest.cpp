#include "ui/DesktopAppearance.hpp"

#include <QSignalSpy>
#include <QTest>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "UiTest.hpp"
#include "support/TestServers.hpp"

using namespace norvale;
using namespace norvale::test;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A private session bus with a mock desktop portal whose colour scheme the test sets and changes.
class MockPortal {
public:
    MockPortal() {
        daemon_ = ChildProcess({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, {}, dir_.file("address"));
        if (!waitUntil([&] { return readFile(dir_.file("address")).find('\n') != std::string::npos; }))
            throw std::runtime_error("dbus-daemon did not start");
        address_ = readFile(dir_.file("address"));
        address_.erase(address_.find('\n'));
        setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        mock_ = ChildProcess({"/usr/bin/python3", "-m", "dbusmock", "org.freedesktop.portal.Desktop",
                              "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings"});
        const bool up = waitUntil([&] {
            std::string out;
            runCommand({"gdbus", "call", "--address", address_, "--dest", "org.freedesktop.DBus", "--object-path",
                        "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner",
                        "org.freedesktop.portal.Desktop"},
                       &out);
            return out.find("true") != std::string::npos;
        }, std::chrono::seconds(20));
        if (!up) throw std::runtime_error("mock portal did not start");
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
    void mock(const std::string& method, std::vector<std::string> args) const {
        std::vector<std::string> argv{"gdbus", "call", "--address", address_, "--dest", "org.freedesktop.portal.Desktop",
                                      "--object-path", "/org/freedesktop/portal/desktop", "--method",
                                      "org.freedesktop.DBus.Mock." + method};
        argv.insert(argv.end(), args.begin(), args.end());
        if (runCommand(argv) != 0) throw std::runtime_error("mock call " + method + " failed");
    }

    TempDir dir_;
    ChildProcess daemon_;
    ChildProcess mock_;
    std::string address_;
};

TEST(DesktopAppearanceTest, FollowsThePortalsColourScheme) {
    MockPortal portal;
    portal.answerReadWith(1);
    ASSERT_EQ(DesktopAppearance::readColorScheme(), 1u);
    {
        DesktopAppearance appearance;
        EXPECT_EQ(Theme::systemAppearance(), Appearance::dark);
        EXPECT_EQ(Theme::appearance(), Appearance::dark);
        QSignalSpy changed(&appearance, &DesktopAppearance::changed);

        portal.announce(2);
        ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() == 1; }, 10000));
        EXPECT_EQ(Theme::systemAppearance(), Appearance::light);
        EXPECT_EQ(changed.at(0).at(0).value<Appearance>(), Appearance::light);

        // "No preference": Qt's window colour decides (light in the off-screen platform).
        portal.announce(0);
        portal.announce(1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() == 2; }, 10000));
        EXPECT_EQ(Theme::systemAppearance(), Appearance::dark);
        // A pinned render still wins over the desktop.
        Theme::AppearanceOverride pinned(Appearance::light);
        EXPECT_EQ(Theme::color(ThemeColor::bg), QColor("#F7F4EF"));
    }
    // Gone, it leaves the decision to the window colour again.
    EXPECT_EQ(Theme::systemAppearance(), Appearance::light);
}

}  // namespace
