#include "ui/components/CursorGlyph.hpp"

#include <QCache>
#include <QPainter>
#include <QPainterPathStroker>
#include <algorithm>
#include <array>

namespace norvale {

namespace {

// The arrow of side `s` as drawn with `pen`, fill and rounding stroke together, its tip at the
// origin. The union is costly, and the glyph is drawn at a few sizes, again and again while the
// rings around it pulse.
QPainterPath drawnArrow(qreal s, const QPen& pen) {
    static QCache<qint64, QPainterPath> cache(8);
    const qint64 key = qRound64(s * 1000);
    if (const QPainterPath* hit = cache.object(key)) return *hit;
    const QPainterPath outline = CursorGlyph::arrow(QPointF(0, 0), 0.8 * s / 824);
    auto* drawn = new QPainterPath(QPainterPathStroker(pen).createStroke(outline).united(outline));
    const QPainterPath result = *drawn;
    cache.insert(key, drawn);
    return result;
}

}  // namespace

CursorGlyph::CursorGlyph(ThemedColor arrowColor, ThemedColor rippleColor, bool shadow, QWidget* parent)
    : QWidget(parent), arrowColor_(arrowColor), rippleColor_(rippleColor), shadow_(shadow) {}

QPainterPath CursorGlyph::arrow(QPointF tip, qreal unit) {
    static constexpr std::array<QPointF, 6> points{QPointF(0, 372),   QPointF(92, 284),  QPointF(152, 420),
                                                   QPointF(214, 393), QPointF(154, 258), QPointF(276, 258)};
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.moveTo(tip);
    for (const QPointF& p : points) path.lineTo(tip + unit * p);
    path.closeSubpath();
    return path;
}

QPointF CursorGlyph::tip(const QRectF& frame) {
    const qreal s = std::min(frame.width(), frame.height());
    return frame.topLeft() + QPointF(0.427 * s, 0.354 * s);
}

void CursorGlyph::paint(QPainter& painter, const QRectF& frame, const QColor& arrowColor, const QColor& rippleColor,
                        bool shadow) {
    const qreal s = std::min(frame.width(), frame.height());
    if (s <= 0) return;
    const QPointF centre = tip(frame);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    auto ripple = [&](qreal radius, qreal opacity, qreal width) {
        QColor c = rippleColor;
        c.setAlphaF(float(c.alphaF() * opacity));
        painter.setPen(QPen(c, width));
        painter.drawEllipse(centre, radius, radius);
    };
    ripple(0.124 * s, 0.55, 0.025 * s);
    ripple(0.219 * s, 0.26, 0.019 * s);

    const QPainterPath outline = arrow(centre, 0.8 * s / 824);
    QPen pen(arrowColor, 0.035 * s, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    if (shadow) {
        // The shadow follows the arrow as drawn: its fill and its rounding stroke together.
        QColor tone(0x7A, 0x1E, 0x00);
        tone.setAlphaF(0.35f);
        Theme::drawShadow(painter, drawnArrow(s, pen).translated(centre), Shadow{tone, 0.022 * s, QPointF(0, 0.017 * s)});
    }
    painter.fillPath(outline, arrowColor);
    painter.strokePath(outline, pen);
    painter.restore();
}

void CursorGlyph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), arrowColor_.resolve(), rippleColor_.resolve(), shadow_);
}

}  // namespace norvale
