/*
 * Draws two discs, one over the other: the ring colour across all 11, then Theme::ok inset by 2 on
 * each side, which leaves 7.
 */
#include "ui/ConnectedDot.hpp"

#include <QPainter>

namespace norvale {

ConnectedDot::ConnectedDot(ThemedColor ring, QWidget* parent) : QWidget(parent), ring_(ring) {
    setFixedSize(side, side);
}

void ConnectedDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ring_.resolve());
    const QRectF dot(0, 0, side, side);
    p.drawEllipse(dot);
    p.setBrush(Theme::ok());
    p.drawEllipse(dot.adjusted(ring, ring, -ring, -ring));
}

}  // namespace norvale
