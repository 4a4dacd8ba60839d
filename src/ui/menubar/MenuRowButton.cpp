/*
 * Sets up a fixed-height row that stretches across its column and paints a background only while
 * hovered or pressed.
 */
#include "ui/menubar/MenuRowButton.hpp"

#include <QHBoxLayout>
#include <QPainter>

#include "ui/theme/Theme.hpp"

namespace norvale {

MenuRowButton::MenuRowButton(int height, QWidget* parent) : HoverButton(parent) {
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
    content_ = new QHBoxLayout(this);
    content_->setContentsMargins(8, 0, 8, 0);
}

void MenuRowButton::paintEvent(QPaintEvent*) {
    // At rest nothing is painted, so the parent shows through.
    if (!hovered() && !isDown()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(Theme::roundedRect(QRectF(rect()), 8), Theme::surface2());
}

}  // namespace norvale
