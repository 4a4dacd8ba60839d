/*
 * Paints a filled circle with a symbol or a text in its middle, which popIn makes grow from
 * nothing on a spring curve. The setters store their values and ask for a repaint; the entrance
 * animation does the same with scale_. Only the content scales, while the circle stays at full
 * size.
 */
#include "ui/CircleBadge.hpp"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui/Symbols.hpp"

namespace norvale {

CircleBadge::CircleBadge(qreal diameter, ThemedColor fill, qreal fillOpacity, QWidget* parent)
    : QWidget(parent), diameter_(diameter), fill_(fill), fillOpacity_(fillOpacity) {
    // Rounded up so that a fractional circle is not clipped: a diameter of 30.5 gets a 31-wide
    // widget.
    const int side = int(std::ceil(diameter));
    setFixedSize(side, side);
    entrance_.setStartValue(0.0);
    entrance_.setEndValue(1.0);
    entrance_.setDuration(Theme::spring().durationMs());
    entrance_.setEasingCurve(Theme::spring().easingCurve());
    connect(&entrance_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        scale_ = v.toReal();
        update();
    });
}

void CircleBadge::setFill(ThemedColor fill, qreal fillOpacity) {
    fill_ = fill;
    fillOpacity_ = fillOpacity;
    update();
}

void CircleBadge::setSymbol(const QString& symbol, qreal pixelSize, ThemedColor tint) {
    symbol_ = symbol;
    symbolSize_ = pixelSize;
    text_.clear();
    tint_ = tint;
    update();
}

void CircleBadge::setText(const QString& text, const QFont& font, ThemedColor tint) {
    text_ = text;
    font_ = font;
    // paintEvent prefers the symbol, so one left over would hide the new text.
    symbol_.clear();
    tint_ = tint;
    update();
}

void CircleBadge::popIn() {
    // start() does nothing on a running animation; stopping it lets a repeated call begin again.
    entrance_.stop();
    scale_ = 0;
    entrance_.start();
    update();
}

void CircleBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(0, 0, diameter_, diameter_);
    QColor fill = fill_.resolve();
    fill.setAlphaF(fill.alphaF() * fillOpacity_);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(circle);
    if (scale_ <= 0) return;
    // The spring overshoots a little; the fade stops at opaque.
    p.setOpacity(std::clamp(scale_, 0.0, 1.0));
    // Scales about the centre: with a diameter of 40 and a scale of 0.5, x = 0 lands at 10 and x =
    // 20 stays.
    p.translate(circle.center());
    p.scale(scale_, scale_);
    p.translate(-circle.center());
    if (!symbol_.isEmpty()) {
        Symbols::draw(p, circle, symbol_, symbolSize_, tint_.resolve());
    } else {
        p.setFont(font_);
        p.setPen(tint_.resolve());
        p.drawText(circle, Qt::AlignCenter, text_);
    }
}

}  // namespace norvale
