/*
 * Keeps one hover flag in step with enter, leave and hide events, then hands each event on to
 * QAbstractButton.
 */
#include "ui/components/HoverButton.hpp"

namespace norvale {

void HoverButton::enterEvent(QEnterEvent* event) {
    hover_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void HoverButton::leaveEvent(QEvent* event) {
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void HoverButton::hideEvent(QHideEvent* event) {
    hover_ = false;
    QAbstractButton::hideEvent(event);
}

}  // namespace norvale
