#include "ui/menubar/MenuBarIcon.hpp"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <cmath>

#include "ui/components/CursorGlyph.hpp"
#include "ui/theme/Theme.hpp"

namespace norvale {
namespace {

// Draws the icon afresh for every size and scale asked of it, centred and scaled to fit.
class MenuBarIconEngine final : public QIconEngine {
public:
    explicit MenuBarIconEngine(bool inUse) : inUse_(inUse) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        // The halo clears what lies under it, so the icon is drawn into a layer of its own first.
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, scaledPixmap(rect.size(), mode, state, dpr));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode, QIcon::State, qreal scale) override {
        QPixmap pixmap(QSize(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale))));
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        const qreal fit = std::min(size.width() / MenuBarIcon::size.width(), size.height() / MenuBarIcon::size.height());
        painter.translate((size.width() - MenuBarIcon::size.width() * fit) / 2,
                          (size.height() - MenuBarIcon::size.height() * fit) / 2);
        painter.scale(fit, fit);
        MenuBarIcon::draw(painter, QPointF(0, 0), inUse_);
        return pixmap;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    // Its own size, then the square slots trays commonly ask for.
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        return {QSize(20, 18), QSize(16, 16), QSize(22, 22), QSize(24, 24), QSize(32, 32), QSize(48, 48), QSize(64, 64)};
    }
    QString key() const override { return QStringLiteral("norvale.menubaricon"); }
    QIconEngine* clone() const override { return new MenuBarIconEngine(inUse_); }

private:
    bool inUse_;
};

}  // namespace

const std::array<MenuBarIcon::Ring, 2>& MenuBarIcon::rings(bool inUse) {
    static constexpr std::array<Ring, 2> idle{Ring{3.4, 1.3, 0.75}, Ring{6.4, 1.1, 0.4}};
    static constexpr std::array<Ring, 2> used{Ring{3.4, 1.5, 0.95}, Ring{6.4, 1.3, 0.55}};
    return inUse ? used : idle;
}

QString MenuBarIcon::accessibilityDescription(bool inUse) {
    return inUse ? QStringLiteral("Ombrelune \u2014 in use") : QStringLiteral("Ombrelune");
}

QColor MenuBarIcon::color(bool inUse) {
    if (inUse) return QColor::fromRgb(inUseColor);
    return Theme::appearance() == Appearance::dark ? QColor(Qt::white) : QColor(Qt::black);
}

QIcon MenuBarIcon::make(bool inUse) {
    QIcon icon(new MenuBarIconEngine(inUse));
    // A mask icon is one the desktop may recolour, as an idle status icon should be.
    icon.setIsMask(!inUse);
    return icon;
}

void MenuBarIcon::draw(QPainter& painter, QPointF origin, bool inUse) {
    const QColor colour = color(inUse);
    const QPointF tip = origin + tipOffset;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    for (const Ring& ring : rings(inUse)) {
        QColor c = colour;
        c.setAlphaF(float(ring.alpha));
        painter.setPen(QPen(c, ring.lineWidth));
        painter.drawEllipse(tip, ring.radius, ring.radius);
    }
    // The arrow of the cursor glyph at 11.6 pt tall.
    const QPainterPath outline = CursorGlyph::arrow(tip, 11.6 / 420);
    const QPen roundJoin(colour, 1, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);

    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    QPen halo = roundJoin;
    halo.setWidthF(haloWidth);
    halo.setColor(Qt::black);
    painter.strokePath(outline, halo);
    painter.fillPath(outline, Qt::black);
    painter.restore();

    painter.fillPath(outline, colour);
    QPen edge = roundJoin;
    edge.setWidthF(0.9);
    painter.strokePath(outline, edge);
    painter.restore();
}

}  // namespace norvale
