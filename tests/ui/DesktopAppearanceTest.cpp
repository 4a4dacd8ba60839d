#include "ui/DesktopAppearance.hpp"

#include <QSignalSpy>
#include <QTest>

#include "UiTest.hpp"
#include "dbus/MockBus.hpp"

using namespace norvale;
using namespace norvale::test;

namespace {

// A mock desktop portal on a private session bus, whose colour scheme the test sets and changes.
class MockPortal {
public:
    MockPortal() {
        bus_.start(kPortal, {kPython, "-m", "dbusmock", kPortal, kPath, "org.freedesktop.portal.Settings"});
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
        bus_.call(kPortal, kPath, "org.freedesktop.DBus.Mock." + method, std::move(args));
    }

    PrivateBus bus_;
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
