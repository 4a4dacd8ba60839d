#include "ui/MenuRowButton.hpp"

#include <QHBoxLayout>
#include <QPainter>

#include "ui/Theme.hpp"

namespace norvale {

MenuRowButton::MenuRowButton(int height, QWidget* parent) : QAbstractButton(parent) {
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
    content_ = new QHBoxLayout(this);
    content_->setContentsMargins(8, 0, 8, 0);
}

void MenuRowButton::paintEvent(QPaintEvent*) {
    if (!hover_ && !isDown()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(Theme::roundedRect(QRectF(rect()), 8), Theme::surface2());
}

void MenuRowButton::enterEvent(QEnterEvent* event) {
    hover_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void MenuRowButton::leaveEvent(QEvent* event) {
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void MenuRowButton::hideEvent(QHideEvent* event) {
    // A row whose click closed the popup never sees the pointer leave; shown again, it starts
    // without the highlight until the pointer enters.
    hover_ = false;
    QAbstractButton::hideEvent(event);
}

}  // namespace norvale
