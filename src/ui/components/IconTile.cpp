/*
 * Paints a faint rounded wash of the tint with the symbol over it, resolving the tint afresh at
 * each paint.
 */
#include "ui/components/IconTile.hpp"

#include <QPainter>
#include <cmath>

#include "ui/theme/Symbols.hpp"

namespace norvale {

IconTile::IconTile(const QString& symbol, ThemedColor tint, qreal size, QWidget* parent)
    : QWidget(parent), symbol_(symbol), tint_(tint), size_(size) {
    // Rounded up so that a fractional tile is not clipped: a size of 22.5 takes a 23-point widget
    // and is still painted at 22.5.
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
}

void IconTile::setSymbol(const QString& symbol) {
    symbol_ = symbol;
    update();
}

void IconTile::setTint(ThemedColor tint) {
    tint_ = tint;
    update();
}

void IconTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, size_, size_);
    const QColor tint = tint_.resolve();
    QColor wash = tint;
    wash.setAlphaF(0.12f);
    painter.fillPath(Theme::roundedRect(box, cornerRadius()), wash);
    Symbols::draw(painter, box, symbol_, symbolSize(), tint);
}

}  // namespace norvale
