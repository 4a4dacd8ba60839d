/*
 * Draws a small rounded label in one colour, with an optional leading dot, over a faint wash of
 * that colour. sizeHint() and paintEvent() each work out the same layout from the shared font and
 * spacing constants, so a layout change must be made in both.
 */
#include "ui/components/Badge.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "ui/theme/Fonts.hpp"

namespace norvale {
namespace {

constexpr qreal kDot = 6, kSpacing = 5, kPadX = 8, kPadY = 3, kRadius = 10;

QFont badgeFont() { return Fonts::system(11, QFont::DemiBold); }

}  // namespace

Badge::Badge(const QString& text, ThemedColor color, bool dot, QWidget* parent)
    : QWidget(parent), text_(text), color_(color), dot_(dot) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Badge::sizeHint() const {
    const QFontMetricsF fm(badgeFont());
    // With a dot and a 40-wide text: 6 + 5 + 40 + 16 = 67.
    const qreal width = (dot_ ? kDot + kSpacing : 0) + fm.horizontalAdvance(text_) + 2 * kPadX;
    const qreal height = std::max(fm.height(), dot_ ? kDot : 0.0) + 2 * kPadY;
    return {int(std::ceil(width)), int(std::ceil(height))};
}

void Badge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    const QColor colour = color_.resolve();
    // A copy, because setAlphaF() replaces the alpha while the dot and text need the colour as
    // resolved.
    QColor wash = colour;
    wash.setAlphaF(0.13f);
    painter.fillPath(Theme::roundedRect(bounds, kRadius), wash);

    qreal x = kPadX;
    if (dot_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(QRectF(x, bounds.center().y() - kDot / 2, kDot, kDot));
        x += kDot + kSpacing;
    }
    painter.setFont(badgeFont());
    painter.setPen(colour);
    // The text starts at 8, or at 8 + 6 + 5 = 19 after a dot.
    painter.drawText(QRectF(x, 0, bounds.width() - x, bounds.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     text_);
}

}  // namespace norvale
