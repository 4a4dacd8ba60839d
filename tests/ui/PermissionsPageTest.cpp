#include <gtest/gtest.h>

#include <QAbstractButton>
#include <algorithm>

#include "ModelFixture.hpp"
#include "UiTest.hpp"
#include "ui/main/PermissionsPage.hpp"

using namespace norvale;
using namespace norvale::test;

TEST(PermissionsPage, RowsHelpAndButtonsFollowTheFlags) {
    auto platform = std::make_shared<TestPlatform>(false, false);
    auto queue = std::make_shared<ManualMainQueue>();
    auto model = AppModel::make(queue, platform, fixedNow);
    model->refreshPermissions();
    PermissionsPage page(model);

    // Both missing, never asked: two buttons, no help.
    EXPECT_NE(page.screenRow()->button(), nullptr);
    EXPECT_NE(page.inputRow()->button(), nullptr);
    EXPECT_EQ(page.help(), nullptr);
    for (Appearance a : {Appearance::light, Appearance::dark})
        saveImage(RenderHarness::render(page, {696, 560}, 2, a, Theme::color(ThemeColor::bg, a)),
                  "permissions-page-missing-" + appearanceName(a));

    // Asking for screen capture while it is missing shows the help under its row.
    emit page.screenRow()->button()->clicked();
    ASSERT_TRUE(model->screenRecordingAsked());
    ASSERT_NE(page.help(), nullptr);
    for (Appearance a : {Appearance::light, Appearance::dark})
        saveImage(RenderHarness::render(page, {696, 680}, 2, a, Theme::color(ThemeColor::bg, a)),
                  "permissions-page-asked-" + appearanceName(a));

    // Input allowed, screen not: only the screen row offers a button.
    platform->input = true;
    model->refreshPermissions();
    EXPECT_EQ(page.inputRow()->button(), nullptr);
    EXPECT_NE(page.screenRow()->button(), nullptr);

    // Granting screen capture removes the help and the last button.
    platform->screen = true;
    model->refreshPermissions();
    EXPECT_EQ(page.help(), nullptr);
    EXPECT_EQ(page.screenRow()->button(), nullptr);
    for (Appearance a : {Appearance::light, Appearance::dark})
        saveImage(RenderHarness::render(page, {696, 560}, 2, a, Theme::color(ThemeColor::bg, a)),
                  "permissions-page-allowed-" + appearanceName(a));

    // The local network's help goes through the model to the desktop, like every other link, so a
    // link nothing opens is told to the user.
    const auto buttons = page.findChildren<QAbstractButton*>();
    const auto open = std::find_if(buttons.begin(), buttons.end(), [&](QAbstractButton* b) {
        return b->text() == QStringLiteral("Open Settings") && b->isVisibleTo(&page);
    });
    ASSERT_NE(open, buttons.end());
    const size_t opened = platform->opened.size();
    emit (*open)->clicked();
    EXPECT_EQ(platform->opened.size(), opened + 1);
}

// On screen a change of the flags cross-fades the card; a picture shows the new state alone.
TEST(PermissionsPage, AChangeOnScreenFadesAndPicturesShowTheNewState) {
    ManualAnimationClock clock;
    auto platform = std::make_shared<TestPlatform>(false, false);
    auto model = AppModel::make(std::make_shared<ManualMainQueue>(), platform, fixedNow);
    model->refreshPermissions();
    PermissionsPage page(model);
    showOffScreen(page, {696, 560});
    platform->input = true;
    model->refreshPermissions();
    clock.advanceBy(60);
    EXPECT_EQ(runningCrossFades(page), 1);
    const QImage image = RenderHarness::render(page, {}, 1, Appearance::dark);
    EXPECT_EQ(runningCrossFades(page), 0);
    page.hide();
    PermissionsPage still(model);
    EXPECT_EQ(image, RenderHarness::render(still, {696, 560}, 1, Appearance::dark));
}
