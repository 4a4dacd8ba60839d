/*
 * Checks the streaming page from its text helpers up to its finished pictures. The helpers are
 * called directly with session values, while the other tests build a page on a model, change one
 * side and look at the other: choices on the page have to reach the model, and model changes have
 * to show on the page. Pages that were never shown take a change at once, whereas one shown off
 * screen animates it under a clock the test moves by hand. The pictures are then sampled by pixel
 * to see which surface or tile was painted where.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>

#include <clocale>

#include <QLocale>

#include "ModelFixture.hpp"
#include "UiTest.hpp"
#include "ui/components/FittingLabel.hpp"
#include "ui/components/SettingControls.hpp"
#include "ui/main/StreamingPage.hpp"
#include "ui/components/SettingRow.hpp"
#include "ui/components/ThemedLabel.hpp"
#include "ui/components/TechChip.hpp"

using namespace norvale;
using namespace norvale::test;

namespace {

// A session that is streaming at 59.6 frames per second, which the page shows as 60 fps. Callers
// add or clear the other details they need.
SessionSnapshot streaming(int64_t id, std::string name, std::string platform) {
    return sampleSession(id, std::move(name), std::move(platform), {.streaming = true, .fps = 59.6});
}

}  // namespace

TEST(StreamingPage, QualityAndFrameRateTextsInACommaLocale) {
    // A comma locale for both C and Qt: the numbers must not follow it.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    QLocale::setDefault(QLocale(QLocale::German));
    struct Case { const char* quality; double jpeg; const char* text; };
    // The quality number has two decimals, so 0.9 becomes q0.90, and a value of 0 leaves it out
    // along with the separator.
    for (const auto& c : {Case{"Auto", 0.65, "Auto · q0.65"}, Case{"Sharp", 0.9, "Sharp · q0.90"},
                          Case{"Saver", 0, "Saver"}})
        EXPECT_EQ(StreamingPage::qualityText(c.quality, c.jpeg), QString::fromUtf8(c.text));
    struct Fps { double fps; const char* text; };
    // Rates round to the nearest whole number with halves going up: 59.5 gives 60 and 59.4 gives
    // 59.
    for (const auto& c : {Fps{59.6, "60 fps"}, Fps{59.5, "60 fps"}, Fps{59.4, "59 fps"}, Fps{0, "0 fps"}})
        EXPECT_EQ(StreamingPage::fpsText(c.fps), QString::fromUtf8(c.text));
    // Both locales belong to the whole process, so they are put back or later tests would format
    // their numbers the German way.
    QLocale::setDefault(QLocale::c());
    std::setlocale(LC_ALL, "C");
}

TEST(StreamingPage, Chips) {
    SessionSnapshot s = streaming(1, "Phone", "ios");
    s.displayName = "DP-1";
    s.resolution = "1920×1080";
    s.quality = "Auto";
    s.jpegQuality = 0.65;
    using Chip = StreamingPage::Chip;
    // The order counts as well as the text: display, resolution, quality, frame rate.
    EXPECT_EQ(StreamingPage::chips(s), (std::vector<Chip>{{"DP-1", true}, {"1920×1080", true},
                                                          {QString::fromUtf8("Auto · q0.65"), false}, {"60 fps", true}}));
    s.extended = true;
    s.audio = true;
    // Clearing the optional details has to remove their chips altogether, not leave empty ones.
    // The stale jpegQuality of 0.65 must not bring a chip back without a quality name.
    s.quality.reset();
    s.displayName.reset();
    s.resolution.reset();
    EXPECT_EQ(StreamingPage::chips(s),
              (std::vector<Chip>{{"Second display", false}, {"Sound", false}, {"60 fps", true}}));
}

TEST(StreamingPage, ControlsWriteTheModel) {
    auto model = makeModel();
    StreamingPage page(model);
    EXPECT_EQ(page.frameRate()->selected(), 1);
    model->setMaxFPS(45);
    // 45 is none of the offered rates, so nothing is selected, and the model keeps its value until
    // the user chooses.
    EXPECT_EQ(page.frameRate()->selected(), std::nullopt);
    page.frameRate()->choose(0);
    EXPECT_EQ(model->maxFPS(), 30);

    page.chooseQuality(StreamQuality::low);
    EXPECT_EQ(model->defaultQuality(), StreamQuality::low);

    // Asks isHidden rather than isVisible because this page is never shown: Qt reports a child of
    // an unshown window as not visible even when it was not hidden itself.
    EXPECT_FALSE(page.glowPreview()->isHidden());
    model->setGlowEnabled(false);
    EXPECT_TRUE(page.glowPreview()->isHidden());
    model->setGlowEnabled(true);
    EXPECT_FALSE(page.glowPreview()->isHidden());

    // The live-streams card only while a signed-in session streams.
    EXPECT_EQ(page.liveStreams(), nullptr);
    ServerSnapshot s = listeningServer();
    SessionSnapshot idle = streaming(2, "Tablet", "ipados");
    // A session that is connected but not streaming must not bring up the card, so it is applied
    // alone first and joined by a streaming one afterwards.
    idle.streaming = false;
    s.sessions = {idle};
    model->apply(s);
    EXPECT_EQ(page.liveStreams(), nullptr);
    s.sessions.push_back(streaming(3, "Ana’s iPhone", "ios"));
    model->apply(s);
    EXPECT_NE(page.liveStreams(), nullptr);
}

// The sound comes from the sound server, not from a permission this desktop does not have.
TEST(StreamingPage, SharingAudioSaysWhereTheSoundComesFrom) {
    auto model = makeModel();
    StreamingPage page(model);
    const SettingRow* audio = nullptr;
    for (const auto* widget : page.findChildren<QWidget*>())  // a row has no meta-object of its own
        if (const auto* row = dynamic_cast<const SettingRow*>(widget); row && row->titleLabel()->text() == "Share computer audio")
            audio = row;
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->detailLabel()->text(),
              "Devices can play this computer’s sound, like videos, music and alerts, when they turn sound on. The "
              "computer keeps playing it too. Uses the PulseAudio monitor of your default output.");
}

// On screen the glow preview closes its room on the spring and the tiles change gradually; a
// picture taken meanwhile shows where the change lands.
TEST(StreamingPage, ChangesOnScreenFollowTheSpringAndPicturesShowTheSettledPage) {
    // Animation time moves only when the test advances it, so the halfway state below does not
    // depend on the machine's speed.
    ManualAnimationClock clock;
    auto model = makeModel();
    StreamingPage page(model);
    // The page has to be shown for its changes to animate. In the unshown page of
    // ControlsWriteTheModel the preview disappears at once.
    showOffScreen(page, {696, 900});
    const int open = page.glowPreview()->height();
    EXPECT_EQ(open, 80);

    model->setGlowEnabled(false);
    page.chooseQuality(StreamQuality::low);
    page.frameRate()->choose(0);
    clock.advanceBy(80);
    // Partway through, the preview is still present with a height between 0 and 80, which rules
    // out both a jump to the end and an animation that never started.
    EXPECT_FALSE(page.glowPreview()->isHidden());
    EXPECT_GT(page.glowPreview()->height(), 0);
    EXPECT_LT(page.glowPreview()->height(), open);

    const QImage image = RenderHarness::render(page, {}, 1, Appearance::light);
    // Taking the picture finished the change on the page itself: the preview is now hidden
    // although the clock was not advanced again.
    EXPECT_TRUE(page.glowPreview()->isHidden());
    // The first tile is plain again, like the second; the last one is tinted.
    std::vector<QWidget*> tiles;
    // The quality tiles are recognised by their height of 96. The count of four is asserted before
    // they are indexed, so a change of tile height stops the test here.
    for (auto* button : page.findChildren<QAbstractButton*>())
        if (button->height() == 96) tiles.push_back(button);
    ASSERT_EQ(tiles.size(), 4u);
    const auto fillOf = [&](int tile) {
        // Samples 8 from the tile's right edge at half its height, 96 / 2 = 48. At scale 1 the
        // page's coordinates are also the image's pixels.
        return RenderHarness::pixelAt(image, tiles[tile]->mapTo(&page, QPointF(tiles[tile]->width() - 8, 48))).rgb();
    };
    EXPECT_EQ(fillOf(0), fillOf(1));
    EXPECT_NE(fillOf(3), fillOf(1));
    // Pixel for pixel the page of the same settings that never animated.
    StreamingPage still(model);
    // This page was never shown and has no size from a window, so it is given the other page's
    // size, without which the images could not be equal.
    const QImage stillImage = RenderHarness::render(still, page.size(), 1, Appearance::light);
    EXPECT_EQ(image, stillImage);
    page.hide();
}

TEST(StreamingPage, Images) {
    auto model = makeModel();
    ServerSnapshot s = listeningServer();
    SessionSnapshot phone = streaming(3, "Ana’s iPhone", "ios");
    phone.displayName = "eDP-1";
    phone.resolution = "1920×1080";
    phone.quality = "Auto";
    phone.jpegQuality = 0.65;
    SessionSnapshot tablet = streaming(4, "Tablet", "ipados");
    tablet.extended = true;
    tablet.audio = true;
    tablet.fps = 30;
    s.sessions = {phone, tablet};
    model->apply(s);
    StreamingPage page(model);
    for (Appearance a : {Appearance::light, Appearance::dark}) {
        const QImage image = RenderHarness::render(page, {696, 900}, 2, a, Theme::color(ThemeColor::bg, a));
        saveImage(image, "streaming-page-" + appearanceName(a));
        // The live-streams card stands on the surface, above the page's background.
        ASSERT_NE(page.liveStreams(), nullptr);
        // A point in the middle of the card's width, 6 below its top edge, converted to the page's
        // coordinates because the picture is of the whole page.
        const QPointF inCard = page.liveStreams()->mapTo(&page, QPointF(page.liveStreams()->width() / 2.0, 6));
        // rgb() leaves the alpha out of the comparison, so this is about the colour alone.
        EXPECT_EQ(RenderHarness::pixelAt(image, inCard).rgb(), Theme::color(ThemeColor::surface, a).rgb())
            << appearanceName(a).toStdString();
    }
    // Each streaming device by name, with what it streams.
    std::vector<QString> names, chips;
    // Neither widget has a meta-object of its own, so Qt's findChildren cannot tell them apart.
    for (QWidget* child : page.liveStreams()->findChildren<QWidget*>()) {
        if (auto* label = dynamic_cast<FittingLabel*>(child)) names.push_back(label->text());
        if (auto* chip = dynamic_cast<TechChip*>(child)) chips.push_back(chip->text());
    }
    // Names and chips are gathered in the order of the card's children, so these lists also check
    // that the sessions keep the order the server gave them.
    EXPECT_EQ(names, (std::vector<QString>{QString::fromUtf8("Ana’s iPhone"), QStringLiteral("Tablet")}));
    // The first four belong to the phone. The tablet has no display name, resolution or quality,
    // so its chips start with the second display.
    EXPECT_EQ(chips, (std::vector<QString>{QStringLiteral("eDP-1"), QString::fromUtf8("1920×1080"),
                                           QString::fromUtf8("Auto · q0.65"), QStringLiteral("60 fps"),
                                           QStringLiteral("Second display"), QStringLiteral("Sound"),
                                           QStringLiteral("30 fps")}));
}
