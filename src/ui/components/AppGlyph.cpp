/*
 * Paints a tile, its highlight and the pointer mark in layers, all scaled from the shorter side of
 * the box and centred in it. The widget only fixes its size and calls the static paint(), which
 * other widgets can use with their own painter.
 */
#include "ui/components/AppGlyph.hpp"

#include <QPainter>
#include <QRadialGradient>
#include <cmath>

#include "ui/components/CursorGlyph.hpp"
#include "ui/theme/Theme.hpp"

namespace norvale {

AppGlyph::AppGlyph(qreal size, QWidget* parent) : QWidget(parent), size_(size) {
    // Rounded up so a fractional size is not cut off: 20.5 gives a 21-wide widget.
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
}

void AppGlyph::paint(QPainter& painter, const QRectF& box) {
    const qreal size = std::min(box.width(), box.height());
    const QRectF square(box.center() - QPointF(size / 2, size / 2), QSizeF(size, size));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath tile = Theme::roundedRect(square, 0.225 * size);
    painter.fillPath(tile, Theme::iconGradient(square));
    QRadialGradient highlight(square.topLeft() + QPointF(0.3 * size, 0.22 * size), 0.75 * size);
    highlight.setColorAt(0, QColor(255, 255, 255, qRound(0.28 * 255)));
    highlight.setColorAt(1, QColor(255, 255, 255, 0));
    // Filled through the same tile path, so the highlight stays inside the rounded corners.
    painter.fillPath(tile, highlight);
    CursorGlyph::paint(painter, square, Qt::white, Qt::white, size > 24);
    painter.restore();
}

void AppGlyph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(0, 0, size_, size_));
}

}  // namespace norvale
