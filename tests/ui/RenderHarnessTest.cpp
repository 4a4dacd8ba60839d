/*
 * Paints a small test widget through RenderHarness and reads single pixels back, so that size,
 * pixel ratio, palette and transparency are compared with known values. The widget is rendered at
 * two scales in both appearances, saved and loaded again, then drawn once more at an explicit size
 * on white. A separate test asks Qt which font families it really resolved and whether fractional
 * sizes change the layout.
 */
#include "ui/snapshots/RenderHarness.hpp"

#include <QFile>
#include <QPainter>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QWidget>

#include "UiTest.hpp"
#include "ui/theme/Fonts.hpp"

using namespace norvale;
using namespace norvale::test;

namespace {

// A card-coloured rounded square with a hairline, enough to see scale and appearance at work.
class Swatch : public QWidget {
public:
    QSize sizeHint() const override { return {40, 30}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Inset by 4 on each side, the 40 × 30 widget has its fill from (4, 4) to (36, 26): the
        // point (20, 15) lies inside it, (1, 15) outside.
        p.fillPath(Theme::roundedRect(QRectF(rect()).adjusted(4, 4, -4, -4), 8), Theme::bg());
        p.fillRect(QRectF(0, 0, 40, 1), Theme::text());
    }
};

TEST(RenderHarnessTest, RendersAtScaleAndAppearance) {
    Swatch swatch;
    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
        for (qreal scale : {1.0, 2.0}) {
            const QImage image = RenderHarness::render(swatch, {}, scale, appearance);
            EXPECT_EQ(image.size(), QSize(40, 30) * scale);
            EXPECT_EQ(image.devicePixelRatio(), scale);
            EXPECT_EQ(RenderHarness::pixelAt(image, {20, 15}), Theme::color(ThemeColor::bg, appearance));
            // Positions are in points at both scales, so y = 0.5 is the middle of the one-point
            // line.
            EXPECT_EQ(RenderHarness::pixelAt(image, {20, 0.5}), Theme::color(ThemeColor::text, appearance));
            EXPECT_EQ(RenderHarness::pixelAt(image, {1, 15}).alpha(), 0);  // untouched stays transparent
            const QString name = QStringLiteral("harness-swatch-%1@%2x").arg(appearanceName(appearance)).arg(int(scale));
            saveImage(image, name);
            QImage back(imagePath(name));
            EXPECT_EQ(back.size(), image.size());
        }
    }
    // The appearance was pinned for the render only.
    EXPECT_EQ(Theme::appearance(), Theme::systemAppearance());
    // An explicit size replaces the 40 × 30 hint, and the background shows where the swatch paints
    // nothing.
    const QImage onWhite = RenderHarness::render(swatch, {60, 30}, 1, Appearance::light, QColor(Qt::white));
    EXPECT_EQ(onWhite.width(), 60);
    EXPECT_EQ(RenderHarness::pixelAt(onWhite, {1, 15}), QColor(Qt::white));
}

TEST(RenderHarnessTest, FontsAreTheBundledOnes) {
    // QFontInfo describes the font Qt matched, not the one requested, so a substitute would show
    // here.
    QFontInfo text(Fonts::system(13));
    EXPECT_EQ(text.family(), QStringLiteral("Inter"));
    EXPECT_EQ(QFontInfo(Fonts::symbols(16)).family(), Fonts::symbolFamily());
    // Fractional sizes survive: 13.5 px text is laid out wider than 13 px text.
    EXPECT_GT(QFontMetricsF(Fonts::system(13.5)).horizontalAdvance("Allow new devices"),
              QFontMetricsF(Fonts::system(13)).horizontalAdvance("Allow new devices"));
}

}  // namespace
