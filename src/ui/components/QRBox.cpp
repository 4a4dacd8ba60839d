/*
 * Paints a fixed-size rounded square and positions children by hand, without a layout.
 */
#include "ui/components/QRBox.hpp"

#include <QPainter>

#include "ui/components/Overhang.hpp"
#include "ui/theme/Theme.hpp"

namespace norvale {

QRBox::QRBox(Style style, QWidget* parent) : QWidget(parent), style_(style) {
    setFixedSize(style_.side, style_.side);
    // The outline is a closure over this, so it reads the box's current rectangle whenever it is
    // called.
    if (style_.shadow)
        Overhang::shadows(
            this, [] { return std::vector<Shadow>{Shadow{QColor(0, 0, 0, qRound(0.06 * 255)), 10, QPointF(0, 4)}}; },
            [this] { return Theme::roundedRect(QRectF(rect()), style_.radius); });
}

void QRBox::place(QWidget* child, int padding) {
    // The geometry is computed once, which is enough because the constructor fixes the size. In a
    // box of side 200, padding 10 gives the child a square of 180 at (10, 10).
    child->setGeometry(rect().adjusted(padding, padding, -padding, -padding));
}

void QRBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(Theme::roundedRect(QRectF(rect()), style_.radius), Qt::white);
    p.setPen(QPen(Theme::line(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(Theme::hairline(QRectF(rect()), style_.radius));
}

}  // namespace norvale
