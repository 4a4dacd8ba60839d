/*
 * Paints a circle at constant size with a symbol or a text scaled on top of it. The setters only
 * store values and request a repaint; colours are resolved while painting. popIn() runs entrance_,
 * whose progress paintEvent() reads through contentScale().
 */
#include "ui/components/CircleBadge.hpp"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui/theme/SpringTransition.hpp"
#include "ui/theme/Symbols.hpp"

namespace norvale {

CircleBadge::CircleBadge(qreal diameter, ThemedColor fill, qreal fillOpacity, QWidget* parent)
    : QWidget(parent), diameter_(diameter), fill_(fill), fillOpacity_(fillOpacity) {
    // Rounded up so a fractional circle fits: a diameter of 10.5 gets an 11-pt widget.
    const int side = int(std::ceil(diameter));
    setFixedSize(side, side);
    entrance_ = new SpringTransition(this, [this](qreal) { update(); });
}

void CircleBadge::setFill(ThemedColor fill, qreal fillOpacity) {
    fill_ = fill;
    fillOpacity_ = fillOpacity;
    update();
}

void CircleBadge::setSymbol(const QString& symbol, qreal pixelSize, ThemedColor tint, QFont::Weight weight) {
    symbol_ = symbol;
    symbolSize_ = pixelSize;
    symbolWeight_ = weight;
    text_.clear();
    tint_ = tint;
    update();
}

void CircleBadge::setText(const QString& text, const QFont& font, ThemedColor tint) {
    text_ = text;
    font_ = font;
    // paintEvent() prefers a symbol over text, so an old symbol would hide the new text.
    symbol_.clear();
    tint_ = tint;
    update();
}

void CircleBadge::popIn() { entrance_->run(); }

qreal CircleBadge::contentScale() const { return entrance_->travelled(); }

void CircleBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(0, 0, diameter_, diameter_);
    QColor fill = fill_.resolve();
    // Multiplied, so a translucent theme colour keeps its share: 0.5 at opacity 0.12 gives 0.06.
    fill.setAlphaF(fill.alphaF() * fillOpacity_);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(circle);
    const qreal scale = contentScale();
    // At zero there is nothing to see, and the scale could not be inverted.
    if (scale <= 0) return;
    // The spring overshoots a little; the fade stops at opaque.
    p.setOpacity(std::clamp(scale, 0.0, 1.0));
    p.translate(circle.center());
    p.scale(scale, scale);
    p.translate(-circle.center());
    if (!symbol_.isEmpty()) {
        Symbols::draw(p, circle, symbol_, symbolSize_, tint_.resolve(), symbolWeight_);
    } else {
        p.setFont(font_);
        p.setPen(tint_.resolve());
        p.drawText(circle, Qt::AlignCenter, text_);
    }
}

}  // namespace norvale
