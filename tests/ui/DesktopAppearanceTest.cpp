#include "ui/theme/DesktopAppearance.hpp"

#include <QApplication>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>

#include "UiTest.hpp"
#include "dbus/MockBus.hpp"

using namespace norvale;
using namespace norvale::test;

namespace {

TEST(DesktopAppearanceTest, FollowsThePortalsColourScheme) {
    MockPortal portal;
    portal.answerReadWith(1);
    {
        DesktopAppearance appearance;
        // The portal's answer arrives later; the palette stands in until then.
        ASSERT_TRUE(QTest::qWaitFor([&] { return Theme::systemAppearance() == Appearance::dark; }, 10000));
        EXPECT_EQ(Theme::appearance(), Appearance::dark);
        QSignalSpy changed(&appearance, &DesktopAppearance::changed);

        portal.announce(2);
        ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() == 1; }, 10000));
        EXPECT_EQ(Theme::systemAppearance(), Appearance::light);
        EXPECT_EQ(changed.at(0).at(0).value<Appearance>(), Appearance::light);

        // "No preference": Qt's window colour decides (light in the off-screen platform) and a new
        // palette is followed.
        portal.announce(0);
        const QPalette light = QGuiApplication::palette();
        QPalette dark = light;
        dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
        ASSERT_TRUE(QTest::qWaitFor([&] {
            QApplication::setPalette(dark);  // until the portal's "no preference" has landed
            return changed.count() == 2;
        }, 10000));
        EXPECT_EQ(Theme::systemAppearance(), Appearance::dark);
        QApplication::setPalette(light);
        EXPECT_EQ(changed.count(), 3);
        EXPECT_EQ(Theme::systemAppearance(), Appearance::light);

        // A preference again: the palette no longer decides.
        portal.announce(1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() == 4; }, 10000));
        QApplication::setPalette(dark);
        QApplication::setPalette(light);
        EXPECT_EQ(Theme::systemAppearance(), Appearance::dark);
        EXPECT_EQ(changed.count(), 4);
        // A pinned render still wins over the desktop.
        Theme::AppearanceOverride pinned(Appearance::light);
        EXPECT_EQ(Theme::color(ThemeColor::bg), QColor("#F7F4EF"));
    }
    // Gone, it leaves the decision to the window colour again.
    EXPECT_EQ(Theme::systemAppearance(), Appearance::light);
    // Asked only now: a call that reads an answer makes its type known to Qt, and made before the
    // instance it would hide one that cannot follow the announcements by itself.
    EXPECT_EQ(DesktopAppearance::readColorScheme(), 1u);
}

}  // namespace
