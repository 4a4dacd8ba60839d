#include "ui/menubar/MenuBarIcon.hpp"

#include <QLineF>
#include <QPainter>
#include <QPolygonF>
#include <cmath>

#include "UiTest.hpp"
#include "ui/components/CursorGlyph.hpp"

using namespace norvale;
using namespace norvale::test;

namespace {

constexpr qreal kProbeScale = 4;  // fine enough that a pixel's centre is within 0.09 pt of the probe

QImage iconImage(bool inUse, Appearance appearance, qreal scale = kProbeScale) {
    return RenderHarness::render(MenuBarIcon::make(inUse), QSize(20, 18), scale, appearance);
}

// The arrow as the icon draws it, in icon points.
QPolygonF arrowPolygon() { return CursorGlyph::arrow(MenuBarIcon::tipOffset, 11.6 / 420).toFillPolygon(); }

qreal distanceToOutline(const QPolygonF& polygon, QPointF p) {
    qreal best = 1e9;
    for (int i = 0; i + 1 < polygon.size(); ++i) {
        const QPointF a = polygon[i], b = polygon[i + 1];
        const QPointF ab = b - a;
        const qreal t = std::clamp(QPointF::dotProduct(p - a, ab) / QPointF::dotProduct(ab, ab), 0.0, 1.0);
        best = std::min(best, QLineF(p, a + t * ab).length());
    }
    return best;
}

TEST(MenuBarIconTest, StatesDescribeThemselves) {
    EXPECT_TRUE(MenuBarIcon::make(false).isMask());
    EXPECT_FALSE(MenuBarIcon::make(true).isMask());
    EXPECT_EQ(MenuBarIcon::accessibilityDescription(false), QStringLiteral("Ombrelune"));
    EXPECT_EQ(MenuBarIcon::accessibilityDescription(true), QString::fromUtf8("Ombrelune \xE2\x80\x94 in use"));
    EXPECT_DOUBLE_EQ(MenuBarIcon::rings(false)[1].alpha, 0.4);
    EXPECT_DOUBLE_EQ(MenuBarIcon::rings(true)[0].lineWidth, 1.5);
}

TEST(MenuBarIconTest, TipRingsAndColours) {
    struct Row {
        bool inUse;
        Appearance appearance;
        QColor colour;
    };
    const Row table[] = {{false, Appearance::light, Qt::black},
                         {false, Appearance::dark, Qt::white},
                         {true, Appearance::light, QColor("#FF5B2E")},
                         {true, Appearance::dark, QColor("#FF5B2E")}};
    for (const Row& row : table) {
        const QImage image = iconImage(row.inUse, row.appearance);
        const auto& rings = MenuBarIcon::rings(row.inUse);
        const QString name = QStringLiteral("menubar-%1-%2").arg(row.inUse ? "inuse" : "idle", appearanceName(row.appearance));
        saveImage(iconImage(row.inUse, row.appearance, 2), name + "@2x");
        saveImage(iconImage(row.inUse, row.appearance, 1), name + "@1x");
        SCOPED_TRACE(name.toStdString());

        // Solid colour inside the arrow, just below its tip; nothing just above and left of the tip.
        const QColor inside = RenderHarness::pixelAt(image, QPointF(7.3, 6.1));
        EXPECT_EQ(inside.rgb(), row.colour.rgb());
        EXPECT_EQ(inside.alpha(), 255);
        EXPECT_EQ(RenderHarness::pixelAt(image, QPointF(7.3, 9.5)).rgba(), row.colour.rgba());
        EXPECT_EQ(RenderHarness::pixelAt(image, QPointF(7.2 - 0.8, 5.6)).alpha(), 0);
        EXPECT_EQ(RenderHarness::pixelAt(image, QPointF(7.2, 5.6 - 0.8)).alpha(), 0);

        // Each ring's line at its alpha where it runs clear of the arrow: left of the tip, and
        // down-left at 45°; the outer ring reaches x = 0.8 and 13.6.
        for (const auto& ring : rings) {
            for (QPointF at : {QPointF(7.2 - ring.radius, 5.6), QPointF(7.2 + ring.radius, 5.6),
                               QPointF(7.2 - ring.radius / std::sqrt(2.0), 5.6 + ring.radius / std::sqrt(2.0))}) {
                const QColor px = RenderHarness::pixelAt(image, at);
                EXPECT_NEAR(px.alphaF(), ring.alpha, 0.03) << at.x() << "," << at.y();
                EXPECT_EQ(px.rgb(), row.colour.rgb());
            }
            // Just inside the line: empty (outside, the bold outer ring meets the image's edge).
            EXPECT_EQ(RenderHarness::pixelAt(image, QPointF(7.2 - ring.radius + ring.lineWidth / 2 + 0.2, 5.6)).alpha(), 0);
        }
        // The outer ring's top (y = -0.8) lies above the image: cut off.
        EXPECT_EQ(RenderHarness::pixelAt(image, QPointF(7.2, 0.3)).alpha(), 0);

        // The halo: wherever a ring passes within 1.3 pt outside the arrow (less the arrow's own
        // 0.45-pt edge and the antialiasing at both borders), nothing is left.
        const QPolygonF arrow = arrowPolygon();
        int probed = 0;
        for (const auto& ring : rings) {
            for (int step = 0; step < 720; ++step) {
                const qreal angle = step * M_PI / 360;
                const QPointF at(7.2 + ring.radius * std::cos(angle), 5.6 + ring.radius * std::sin(angle));
                if (arrow.containsPoint(at, Qt::WindingFill)) continue;
                const qreal d = distanceToOutline(arrow, at);
                if (d < 0.6 || d > 1.05) continue;
                ++probed;
                EXPECT_EQ(RenderHarness::pixelAt(image, at).alpha(), 0) << at.x() << "," << at.y() << " d=" << d;
            }
        }
        EXPECT_GT(probed, 8);
    }
}

TEST(MenuBarIconTest, DrawMovesWithItsOriginWithoutScaling) {
    QImage atZero(QSize(40, 40) * 2, QImage::Format_ARGB32_Premultiplied), moved(atZero.size(), atZero.format());
    for (QImage* image : {&atZero, &moved}) {
        image->setDevicePixelRatio(2);
        image->fill(Qt::transparent);
    }
    Theme::AppearanceOverride light(Appearance::light);
    {
        QPainter p(&atZero);
        MenuBarIcon::draw(p, QPointF(0, 0), true);
    }
    {
        QPainter p(&moved);
        MenuBarIcon::draw(p, QPointF(10, 10), true);
    }
    for (int y = 0; y < 20 * 2; ++y) {
        for (int x = 0; x < 20 * 2; ++x) ASSERT_EQ(atZero.pixel(x, y), moved.pixel(x + 20, y + 20)) << x << "," << y;
    }
}

TEST(MenuBarIconTest, SharpAtTheTraysOwnSizes) {
    // A square tray slot: the icon fits, centred, drawn at the slot's resolution rather than scaled up.
    const QIcon icon = MenuBarIcon::make(true);
    const QImage small = RenderHarness::render(icon, QSize(22, 22), 1, Appearance::light);
    const QImage large = RenderHarness::render(icon, QSize(22, 22), 3, Appearance::light);
    saveImage(large, QStringLiteral("menubar-inuse-tray22@3x"));
    EXPECT_EQ(large.size(), QSize(66, 66));
    // Sharp: a pixel column through the arrow's left edge goes from clear to solid within a pixel or two.
    const qreal fit = 22.0 / 20.0, top = (22 - 18 * fit) / 2;
    const qreal y = top + (5.6 + 8) * fit;
    int partial = 0;
    for (int x = 0; x < large.width(); ++x) {
        const int a = large.pixelColor(x, int(y * 3)).alpha();
        partial += a > 20 && a < 235;
    }
    EXPECT_LE(partial, 12);
    EXPECT_EQ(RenderHarness::pixelAt(small, QPointF((7.3) * fit, top + 9.5 * fit)).rgb(), QColor("#FF5B2E").rgb());
}

}  // namespace
