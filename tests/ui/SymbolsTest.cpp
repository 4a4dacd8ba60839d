/*
 * Checks that each symbol name in kUsed leads to a glyph the icon font itself holds, and that
 * drawing it leaves visible ink. The names go through Symbols::glyph for the code point and
 * through Symbols::draw for the pixels, which inkedPixels then counts on a transparent image. The
 * same loop fills a contact sheet that is saved for a person to look at. Two further tests cover
 * the choice of a symbol by platform and the names that have no glyph.
 */
#include "ui/theme/Symbols.hpp"

#include <QFontMetricsF>
#include <QPainter>

#include "UiTest.hpp"
#include "ui/theme/Fonts.hpp"

using namespace norvale;
using namespace norvale::test;

namespace {

// Every symbol the views name.
const char* const kUsed[] = {
    "accessibility", "antenna.radiowaves.left.and.right", "apple.logo", "arrow.clockwise", "arrow.down.circle",
    "checkmark", "checkmark.circle.fill", "chevron.right", "chevron.up.chevron.down", "circle.lefthalf.filled",
    "cup.and.saucer", "dot.radiowaves.left.and.right", "exclamationmark.circle.fill", "exclamationmark.triangle.fill",
    "gearshape",
    "globe", "info.circle", "ipad", "iphone", "iphone.gen3", "iphone.gen3.radiowaves.left.and.right", "leaf",
    "light.max", "lock.fill", "lock.shield", "network", "number.square", "person.badge.plus",
    "person.crop.circle.badge.xmark", "play.display", "power", "qrcode", "qrcode.viewfinder", "questionmark.bubble",
    "rectangle.dashed.badge.record", "rectangle.on.rectangle", "smartphone", "sparkles", "speaker.wave.2",
    "speedometer", "wand.and.stars", "wifi", "xmark",
};

// Counts pixels by alpha alone, so the image must start out transparent: on a white fill each
// pixel would count, ink or not. An alpha of exactly 128 is not counted.
int inkedPixels(const QImage& image) {
    int inked = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) inked += qAlpha(image.pixel(x, y)) > 128;
    }
    return inked;
}

TEST(SymbolsTest, EveryUsedNameDrawsARealGlyphOfTheIconFont) {
    const QFontMetricsF metrics(Fonts::symbols(24));
    // Eight columns by six rows give 48 cells for the 43 names; more than 48 would run off the
    // bottom. The doubling matches the pixel ratio set next, so the painter still works in cells
    // of 40.
    QImage sheet(QSize(8 * 40, 6 * 40) * 2, QImage::Format_ARGB32_Premultiplied);
    sheet.setDevicePixelRatio(2);
    sheet.fill(Qt::white);
    QPainter sheetPainter(&sheet);
    int cell = 0;
    for (const char* name : kUsed) {
        const auto glyph = Symbols::glyph(QString::fromLatin1(name));
        // Stops the test here, because the next line dereferences the optional.
        ASSERT_TRUE(glyph.has_value()) << name;
        EXPECT_TRUE(metrics.inFontUcs4(*glyph)) << name;  // the icon font itself has it, no fallback
        QImage image(QSize(32, 32), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the pixels are read.
            QPainter painter(&image);
            Symbols::draw(painter, QRectF(0, 0, 32, 32), QString::fromLatin1(name), 24, Qt::black);
        }
        EXPECT_GT(inkedPixels(image), 12) << name;
        // Cells fill row by row: cell 42, the last, lands in column 2 of row 5, at (80, 200).
        Symbols::draw(sheetPainter, QRectF((cell % 8) * 40, (cell / 8) * 40, 40, 40), QString::fromLatin1(name), 24,
                      Theme::color(ThemeColor::text, Appearance::light));
        ++cell;
    }
    sheetPainter.end();
    saveImage(sheet, QStringLiteral("symbols"));
    // A symbol added to the table but not to kUsed makes the counts differ.
    EXPECT_EQ(Symbols::names().size(), std::size(kUsed));
}

TEST(SymbolsTest, PlatformsMapToDevicesAndTheStoreCardsToTheirOwnMarks) {
    // The two download cards of the first-run guide: each its own glyph, the phone app's no handset.
    for (const char* device : {"iphone", "smartphone", "ipad"})
        EXPECT_NE(Symbols::glyph("apple.logo"), Symbols::glyph(device)) << device;
    EXPECT_EQ(Symbols::glyph("apple.logo"), 0xF035u);  // the icon font's "apple"
    struct Row {
        const char* platform;
        const char* symbol;
    };
    // Matching is case-sensitive: "web" gives the globe, while "Web", "iOS" and the empty name
    // fall back to "iphone".
    const Row table[] = {{"ipados", "ipad"}, {"android", "smartphone"}, {"web", "globe"},
                         {"ios", "iphone"},  {"iOS", "iphone"},         {"", "iphone"}, {"Web", "iphone"}};
    for (const Row& row : table) EXPECT_EQ(Symbols::forPlatform(row.platform), row.symbol) << row.platform;
}

TEST(SymbolsTest, UnknownNamesDrawNothing) {
    EXPECT_FALSE(Symbols::glyph("no.such.symbol"));
    EXPECT_FALSE(Symbols::glyph(""));
    QImage image(QSize(32, 32), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    Symbols::draw(painter, QRectF(0, 0, 32, 32), "no.such.symbol", 24, Qt::black);
    painter.end();
    EXPECT_EQ(inkedPixels(image), 0);
}

}  // namespace
