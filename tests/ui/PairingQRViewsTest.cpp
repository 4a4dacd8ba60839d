/*
 * Checks three pairing widgets by driving them directly and reading back their properties and
 * rendered pixels. The picker and the placeholder work on a shared model: input to a widget is
 * checked on the model, and changes to the model are checked on the widget, while the chip is
 * given its address as plain text. Colour checks render each widget at scale 2 in both
 * appearances, then sample a single point or search a box for a matching pixel. Steps within a
 * test build on the state left by earlier ones, so their order matters.
 */
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QTest>

#include "ModelFixture.hpp"
#include "UiTest.hpp"
#include "ui/components/BrowserAddressChip.hpp"
#include "ui/components/BrowserQRPlaceholder.hpp"
#include "ui/components/Button.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/components/PairingQRPicker.hpp"
#include "ui/components/SymbolView.hpp"

using namespace norvale;
using namespace norvale::test;

namespace {

// A fixed colour rather than a theme lookup, because the placeholder's text is expected to be the
// same in light and dark.
const QColor kInk(0x16, 0x14, 0x12);

// Whether any pixel of `image` inside `box` (points) is close to `colour`.
bool shows(const QImage& image, QRectF box, QColor colour, int tolerance = 24) {
    // The box is in points but pixels are addressed in device pixels: at ratio 2, x from 10 to 50
    // scans columns 20 to 99. Nothing is clamped, so the box must lie inside the image; an empty
    // box gives false.
    const qreal scale = image.devicePixelRatio();
    for (int y = int(box.top() * scale); y < int(box.bottom() * scale); ++y)
        for (int x = int(box.left() * scale); x < int(box.right() * scale); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Nearly transparent pixels are skipped, since their colour says little about what was
            // drawn. The tolerance applies to each channel separately: with kInk and 8, red may be
            // 14 to 30.
            if (c.alpha() > 200 && std::abs(c.red() - colour.red()) <= tolerance &&
                std::abs(c.green() - colour.green()) <= tolerance && std::abs(c.blue() - colour.blue()) <= tolerance)
                return true;
        }
    return false;
}

}  // namespace

TEST(PairingQRPicker, WritesTheChosenKindAndKeepsItsWidth) {
    auto model = makeModel();
    PairingQRPicker picker(PairingQRPicker::Selection::of(model), 170);
    EXPECT_EQ(picker.sizeHint(), QSize(170, 24));
    EXPECT_EQ(picker.accessibleName(), "Pair with");
    EXPECT_EQ(picker.toolTip(), QString::fromUtf8("Show the code for the Ombrelune app, or for any phone’s camera and browser"));
    EXPECT_EQ(PairingQRPicker::label(PairingQRKind::app), "Phone app");
    EXPECT_EQ(PairingQRPicker::label(PairingQRKind::browser), "Browser");

    RenderHarness::render(picker, {}, 1, Appearance::light);
    // The control is 170 wide, so its two halves meet at 85: x = 130 lands in the second segment
    // and x = 20 in the first, both at mid-height of the 24.
    QTest::mouseClick(&picker, Qt::LeftButton, {}, QPoint(130, 12));
    EXPECT_EQ(model->pairingQR(), PairingQRKind::browser);
    QTest::mouseClick(&picker, Qt::LeftButton, {}, QPoint(20, 12));
    EXPECT_EQ(model->pairingQR(), PairingQRKind::app);
    QTest::keyClick(&picker, Qt::Key_Right);
    EXPECT_EQ(model->pairingQR(), PairingQRKind::browser);

    // Labels of any length keep the width the caller gave.
    PairingQRPicker narrow(PairingQRPicker::Selection::of(model), 90);
    EXPECT_EQ(RenderHarness::render(narrow, {}, 1, Appearance::light).width(), 90);

    // The key press above left Browser chosen, and the sampled points depend on that: x = 92 is
    // just inside the right half, while (42, 3) is in the unchosen left half, near the top edge
    // and clear of the label.
    for (Appearance a : {Appearance::light, Appearance::dark}) {
        const QImage image = RenderHarness::render(picker, {}, 2, a, Theme::color(ThemeColor::surface, a));
        saveImage(image, "pairing-picker-" + appearanceName(a));
        // The chosen segment is a raised surface-coloured thumb on the surface2 track.
        EXPECT_EQ(RenderHarness::pixelAt(image, {92, 12}), Theme::color(ThemeColor::surface, a));
        EXPECT_EQ(RenderHarness::pixelAt(image, {42, 3}), Theme::color(ThemeColor::surface2, a));
    }
}

TEST(BrowserQRPlaceholder, FollowsTheModel) {
    auto model = makeModel();
    model->setAllowBrowser(false);
    BrowserQRPlaceholder placeholder(model, false);
    EXPECT_EQ(placeholder.reasonText(), "Browser access is off");
    EXPECT_TRUE(placeholder.offersTurnOn());

    // "Turn on" turns browser access on; the button goes and the reason follows the gateway.
    auto* button = placeholder.findChild<Button*>();
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), "Turn on");
    // The model and the placeholder are checked straight after the click without running the event
    // loop, so the update has to happen synchronously. The button pointer is not used again, as
    // the button may be gone.
    button->click();
    EXPECT_TRUE(model->allowBrowser());
    EXPECT_FALSE(placeholder.offersTurnOn());
    EXPECT_EQ(placeholder.reasonText(), QString::fromUtf8("Starting…"));

    // Starting from a listening server and changing just the web fields ensures that the reason
    // shown comes from the web side's error.
    ServerSnapshot failed = listeningServer();
    failed.webListening = false;
    failed.webError = "Port 47880 is in use by another program.";
    model->apply(failed);
    EXPECT_EQ(placeholder.reasonText(), "Port 47880 is in use by another program.");

    // Ready: no reason at all, an empty line under the globe and no button.
    model->apply(listeningServer());
    EXPECT_EQ(placeholder.reasonText(), "");
    EXPECT_FALSE(placeholder.offersTurnOn());
}

TEST(BrowserQRPlaceholder, CompactAndRegularSizesTextInkAndGlobeTint) {
    auto model = makeModel();
    model->setAllowBrowser(false);
    struct Case { bool compact; qreal globe, text; int spacing; };
    for (auto c : {Case{true, 24, 12, 8}, Case{false, 28, 13, 10}}) {
        BrowserQRPlaceholder placeholder(model, c.compact);
        auto* globe = placeholder.findChild<SymbolView*>();
        auto* label = placeholder.findChild<QLabel*>();
        ASSERT_TRUE(globe && label);
        EXPECT_EQ(globe->symbol(), "globe");
        // Compared with a freshly built symbol of the wanted point size, so the test need not know
        // how a symbol turns that size into its hint.
        EXPECT_EQ(globe->sizeHint(), SymbolView("globe", c.globe, ThemeColor::muted).sizeHint());
        EXPECT_EQ(label->font(), Fonts::system(c.text, QFont::DemiBold));
        EXPECT_EQ(placeholder.layout()->spacing(), c.spacing);
        EXPECT_EQ(placeholder.layout()->contentsMargins(), QMargins(16, 16, 16, 16));

        for (Appearance a : {Appearance::light, Appearance::dark}) {
            const QImage image = RenderHarness::render(placeholder, {220, 220}, 2, a, QColor(Qt::white));
            saveImage(image, QStringLiteral("browser-placeholder-%1-%2").arg(c.compact ? "compact" : "regular", appearanceName(a)));
            // Read after rendering, once the layout has placed the children at 220 × 220. Geometry
            // is relative to the parent, so it matches image coordinates as long as the label and
            // globe sit directly in the placeholder.
            const QRectF text = QRectF(label->geometry());
            const QRectF icon = QRectF(globe->geometry());
            // The reason stays dark on the white box in both appearances; the globe follows muted.
            EXPECT_TRUE(shows(image, text, kInk, 8)) << appearanceName(a).toStdString();
            EXPECT_TRUE(shows(image, icon, Theme::color(ThemeColor::muted, a), 8)) << appearanceName(a).toStdString();
        }
    }
}

TEST(BrowserAddressChip, WholeAddressSelectableAndNeverCut) {
    const std::string shortAddress = "http://192.168.1.20:47880";
    const std::string longAddress = "http://[fd7a:115c:a1e0:ab12:4843:cd96:6258:b240]:47880";
    BrowserAddressChip chip(shortAddress);
    EXPECT_EQ(chip.accessibleName(), QString::fromStdString("Browser address " + shortAddress));
    EXPECT_TRUE(chip.textInteractionFlags() & Qt::TextSelectableByMouse);
    const int shortWidth = chip.sizeHint().width();
    // Must be the font the chip draws with, or the width bounds mean nothing. The 20 added to the
    // text's advance leaves room for padding at the sides.
    const QFontMetricsF fm(Fonts::monospaced(12, QFont::DemiBold));
    EXPECT_GE(shortWidth, fm.horizontalAdvance(QString::fromStdString(shortAddress)) + 20);

    chip.setAddress(longAddress);
    EXPECT_GE(chip.sizeHint().width(), fm.horizontalAdvance(QString::fromStdString(longAddress)) + 20);
    // With a fixed policy a layout cannot squeeze the chip below its hint, which the check above
    // shows is wide enough for the long address.
    EXPECT_EQ(chip.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    for (Appearance a : {Appearance::light, Appearance::dark}) {
        const QImage image = RenderHarness::render(chip, {}, 2, a, Theme::color(ThemeColor::surface, a));
        saveImage(image, "browser-address-chip-" + appearanceName(a));
        // The image height is in device pixels, twice the points at scale 2, so a quarter of it is
        // the vertical middle in points. x = 4 falls in the padding left of the text.
        EXPECT_EQ(RenderHarness::pixelAt(image, {4, image.height() / 4.0}), Theme::color(ThemeColor::surface2, a));
        // Half the pixel height covers the chip's full height in points. The tolerance is wider
        // here because thin glyph strokes blend with the background.
        EXPECT_TRUE(shows(image, QRectF(10, 0, 40, image.height() / 2.0), Theme::color(ThemeColor::text, a), 40));
    }
}
