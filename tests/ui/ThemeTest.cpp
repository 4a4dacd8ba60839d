#include "ui/theme/Theme.hpp"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "UiTest.hpp"
#include "ui/theme/DesktopAppearance.hpp"

using namespace norvale;
using namespace norvale::test;

namespace {

QString hex(const QColor& c) { return c.name(QColor::HexRgb).toUpper(); }

// The contrast ratio of two opaque colours as the web's accessibility guidelines measure it: from
// 1 (the same lightness) to 21 (black on white).
double contrast(const QColor& a, const QColor& b) {
    const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const auto luminance = [&](const QColor& c) {
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(ThemeTest, TextReadsOnEveryBackgroundInLightAndDark) {
    EXPECT_NEAR(contrast(Qt::black, Qt::white), 21, 1e-9);
    EXPECT_NEAR(contrast(Qt::white, Qt::white), 1, 1e-9);
    // Every colour is opaque: what a view paints is the colour itself, whatever lies below.
    const ThemeColor all[] = {ThemeColor::signal, ThemeColor::amber, ThemeColor::bg,   ThemeColor::surface,
                              ThemeColor::surface2, ThemeColor::text, ThemeColor::muted, ThemeColor::line,
                              ThemeColor::ok,     ThemeColor::warn,  ThemeColor::danger};
    // Body text and the muted detail lines stand on the page, on cards and on chips: small text,
    // so each pair needs 4.5 : 1.
    for (Appearance a : {Appearance::light, Appearance::dark}) {
        for (ThemeColor name : all) EXPECT_EQ(Theme::color(name, a).alpha(), 255) << appearanceName(a).toStdString();
        for (ThemeColor background : {ThemeColor::bg, ThemeColor::surface, ThemeColor::surface2})
            for (ThemeColor foreground : {ThemeColor::text, ThemeColor::muted})
                EXPECT_GE(contrast(Theme::color(foreground, a), Theme::color(background, a)), 4.5)
                    << appearanceName(a).toStdString() << " text " << int(foreground) << " on " << int(background);
    }
    Theme::AppearanceOverride dark(Appearance::dark);
    EXPECT_EQ(hex(Theme::windowBackground()), "#0E0D0C");
    EXPECT_EQ(hex(Theme::approvalPanelBackground()), "#1A1817");
}

TEST(ThemeTest, OverridesNestAndFallBackToTheSystem) {
    Theme::setSystemAppearance(Appearance::light);
    EXPECT_EQ(Theme::appearance(), Appearance::light);
    {
        Theme::AppearanceOverride outer(Appearance::dark);
        {
            Theme::AppearanceOverride inner(Appearance::light);
            EXPECT_EQ(Theme::appearance(), Appearance::light);
        }
        EXPECT_EQ(Theme::appearance(), Appearance::dark);
    }
    EXPECT_EQ(Theme::appearance(), Appearance::light);
    Theme::setSystemAppearance(std::nullopt);
}

TEST(ThemeTest, PortalColourSchemeBeforeTheWindowColour) {
    const QColor lightWindow("#EFEFEF"), darkWindow("#2A2A2A");
    struct Row {
        std::optional<uint32_t> scheme;
        QColor window;
        Appearance expected;
    };
    const Row table[] = {
        {1u, lightWindow, Appearance::dark},          {2u, darkWindow, Appearance::light},
        {0u, darkWindow, Appearance::dark},           {0u, lightWindow, Appearance::light},
        {std::nullopt, darkWindow, Appearance::dark}, {7u, lightWindow, Appearance::light},
    };
    for (const Row& row : table) EXPECT_EQ(DesktopAppearance::resolve(row.scheme, row.window), row.expected);
}

TEST(ThemeTest, GradientFollowsTheAppearanceIconGradientDoesNot) {
    const QRectF rect(0, 0, 40, 40);
    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
        Theme::AppearanceOverride pinned(appearance);
        const auto stops = Theme::gradient(rect).stops();
        ASSERT_EQ(stops.size(), 2);
        EXPECT_EQ(hex(stops[0].second), appearance == Appearance::dark ? "#FF6A3D" : "#FF5B2E");
        EXPECT_EQ(hex(stops[1].second), "#FFB547");
        const auto icon = Theme::iconGradient(rect).stops();
        ASSERT_EQ(icon.size(), 3);
        EXPECT_EQ(hex(icon[0].second), "#FF4A24");
        EXPECT_DOUBLE_EQ(icon[1].first, 0.55);
        EXPECT_EQ(hex(icon[1].second), "#FF7A3A");
        EXPECT_EQ(hex(icon[2].second), "#FFB547");
    }
    EXPECT_EQ(Theme::gradient(rect).start(), rect.topLeft());
    EXPECT_EQ(Theme::gradient(rect).finalStop(), rect.bottomRight());
}

TEST(ThemeTest, SpringCurveFollowsItsClosedForm) {
    const Spring& spring = Theme::spring();
    EXPECT_DOUBLE_EQ(spring.response, 0.35);
    EXPECT_DOUBLE_EQ(spring.damping, 0.8);
    // Written out here on its own: the under-damped step response from rest.
    const double w0 = 2 * std::numbers::pi / 0.35, z = 0.8, wd = w0 * std::sqrt(1 - z * z);
    auto closedForm = [&](double t) {
        return 1 - std::exp(-z * w0 * t) * (std::cos(wd * t) + z * w0 / wd * std::sin(wd * t));
    };
    const double duration = spring.settlingDuration();
    EXPECT_NEAR(duration, 0.5166, 0.001);
    const QEasingCurve curve = spring.easingCurve();
    for (double t : {0.02, 0.05, 0.1, 0.15, 0.2, 0.25, 0.3, 0.4}) {
        EXPECT_NEAR(spring.value(t), closedForm(t), 1e-12) << t;
        EXPECT_NEAR(curve.valueForProgress(t / duration), closedForm(t), 0.005) << t;
    }
    // It overshoots once, by e^(-πζ/√(1-ζ²)) ≈ 1.5 %, half an oscillation in.
    const double peak = std::numbers::pi / wd;
    EXPECT_NEAR(curve.valueForProgress(peak / duration), 1 + std::exp(-std::numbers::pi * z / std::sqrt(1 - z * z)), 0.005);
    EXPECT_DOUBLE_EQ(curve.valueForProgress(0), 0);
    EXPECT_DOUBLE_EQ(curve.valueForProgress(1), 1);
    // Every animation holds a copy of its curve; the copy must draw the same spring.
    const QEasingCurve copied = curve;
    EXPECT_DOUBLE_EQ(copied.valueForProgress(0.3), curve.valueForProgress(0.3));
    // Critically damped and over-damped springs never pass the target.
    for (double damping : {1.0, 1.5}) {
        const Spring slow{0.35, damping};
        EXPECT_NEAR(slow.value(slow.settlingDuration()), 1, 0.0011);
        for (double t = 0; t < 2; t += 0.01) EXPECT_LE(slow.value(t), 1.0);
    }
}

TEST(ThemeTest, EaseOutStartsFastAndEndsAtRest) {
    const QEasingCurve curve = Theme::easeOut();
    EXPECT_DOUBLE_EQ(curve.valueForProgress(0), 0);
    EXPECT_DOUBLE_EQ(curve.valueForProgress(1), 1);
    // The cubic (0,0) (0,0) (0.58,1) (1,1) at its middle parameter: x = 0.3425, y = 0.5.
    EXPECT_NEAR(curve.valueForProgress(0.3425), 0.5, 0.002);
    // It leaves at 1/0.58 of the linear speed.
    EXPECT_GT(curve.valueForProgress(0.1), 0.15);
}

TEST(ThemeTest, RoundedRectStaysInsideItsFrameAndEasesIntoTheEdges) {
    const QRectF rect(0, 0, 100, 60);
    const QPainterPath path = Theme::roundedRect(rect, 20);
    EXPECT_EQ(path.boundingRect(), rect);
    // The corner cuts as deep as a quarter circle of the radius along the diagonal.
    EXPECT_FALSE(path.contains(QPointF(5, 5)));
    EXPECT_TRUE(path.contains(QPointF(8, 8)));
    EXPECT_FALSE(path.contains(QPointF(0.5, 12)));
    EXPECT_TRUE(path.contains(QPointF(1, 35)));
    // A circle-sized radius still gives a closed round shape within the square.
    const QPainterPath round = Theme::roundedRect(QRectF(0, 0, 28, 28), 14);
    EXPECT_FALSE(round.contains(QPointF(2, 2)));
    EXPECT_TRUE(round.contains(QPointF(14, 1)));
}

TEST(ThemeTest, ShadowIsBlurredOffsetAndTinted) {
    for (qreal scale : {1.0, 2.0}) {
        QImage image(QSize(80, 80) * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            QPainterPath shape;
            shape.addRect(QRectF(20, 20, 40, 40));
            Theme::drawShadow(painter, shape, Shadow{QColor(0, 0, 0, 128), 12, QPointF(0, 6)});
        }
        const QColor centre = RenderHarness::pixelAt(image, QPointF(40, 46));
        EXPECT_NEAR(centre.alphaF(), 0.5, 0.03);
        // Beyond the shape the shadow fades: lower below the edge than inside, and still there.
        const QColor edge = RenderHarness::pixelAt(image, QPointF(40, 66));
        EXPECT_GT(edge.alpha(), 10);
        EXPECT_LT(edge.alpha(), centre.alpha());
        // The offset moves it down: above the shape there is less than below it.
        EXPECT_LT(RenderHarness::pixelAt(image, QPointF(40, 18)).alpha(), RenderHarness::pixelAt(image, QPointF(40, 62)).alpha());
        EXPECT_EQ(RenderHarness::pixelAt(image, QPointF(2, 2)).alpha(), 0);
    }
}

}  // namespace
