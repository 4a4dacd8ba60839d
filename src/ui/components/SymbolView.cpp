/*
 * Hands its rectangle, symbol and tint to the symbol table at each paint.
 */
#include "ui/components/SymbolView.hpp"

#include <QPainter>
#include <cmath>

#include "ui/theme/Symbols.hpp"

namespace norvale {

SymbolView::SymbolView(const QString& symbol, qreal pixelSize, ThemedColor tint, QWidget* parent)
    : QWidget(parent), symbol_(symbol), pixelSize_(pixelSize), tint_(std::move(tint)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Clicks go to what lies beneath, so a symbol placed on a button does not block it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolView::setSymbol(const QString& symbol) {
    if (symbol == symbol_) return;
    symbol_ = symbol;
    update();
}

QSize SymbolView::sizeHint() const {
    // A fifth more than the pixel size, rounded up: 16 gives 19.2, so 20.
    const int side = int(std::ceil(pixelSize_ * 1.2));
    return {side, side};
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    Symbols::draw(p, QRectF(rect()), symbol_, pixelSize_, tint_.resolve());
}

}  // namespace norvale
