/*
 * Paints the scroll bar by hand, asking the style only where the slider lies.
 */
#include "ui/ThemedScrollBar.hpp"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

#include "ui/Theme.hpp"

namespace norvale {

void ThemedScrollBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Theme::bg());
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect slider = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    // A slider 10 wide leaves a capsule 5 wide, with end radius 2.5.
    const QRectF handle = QRectF(slider).adjusted(2.5, 2, -2.5, -2);
    QColor handleColor = Theme::muted();
    // Scales the colour's own alpha, more strongly while dragged or hovered.
    handleColor.setAlphaF(handleColor.alphaF() * (isSliderDown() || underMouse() ? 0.7 : 0.45));
    p.setPen(Qt::NoPen);
    p.setBrush(handleColor);
    p.drawRoundedRect(handle, handle.width() / 2, handle.width() / 2);
}

}  // namespace norvale
