/*
 * Draws a button as bare text, choosing underline and shade from the button's state at each paint;
 * the text and font live in the base classes.
 */
#include "ui/components/LinkButton.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace norvale {

LinkButton::LinkButton(const QString& title, const QFont& font, ThemedColor tint, QWidget* parent)
    : QAbstractButton(parent), tint_(tint) {
    setText(title);
    setFont(font);
    // Makes Qt repaint on enter and leave, which the underline depends on.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize LinkButton::sizeHint() const {
    const QFontMetricsF fm(font());
    // A text 40.3 points wide gets 43: rounded up, plus 2 to spare.
    return {int(std::ceil(fm.horizontalAdvance(text()))) + 2, int(std::ceil(fm.height())) + 2};
}

void LinkButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont drawn = font();
    // Keyboard focus shows the same underline, as there is no other focus mark.
    drawn.setUnderline(underMouse() || hasFocus());
    painter.setFont(drawn);
    QColor colour = tint_.resolve();
    if (isDown()) colour = colour.darker(120);
    painter.setPen(colour);
    painter.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, text());
}

}  // namespace norvale
