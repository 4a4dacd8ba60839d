/*
 * Paints shadows on a transparent sibling of the target widget. Events seen by the filter on the
 * target lead to follow(), which copies the target's geometry, stacking and visibility, and
 * paintEvent() then draws in the target's coordinates. Changes that come with no such event need
 * refresh().
 */
#include "ui/ShadowCaster.hpp"

#include <QEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace norvale {

ShadowCaster::ShadowCaster(QWidget* target, Shadows shadows, Shape shape)
    : QWidget(target->parentWidget()), target_(target), shadows_(std::move(shadows)), shape_(std::move(shape)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    target->installEventFilter(this);
    connect(target, &QObject::destroyed, this, &QObject::deleteLater);
    follow();
}

void ShadowCaster::refresh() {
    follow();
    update();
}

int ShadowCaster::reach() const {
    qreal reach = 0;
    for (const Shadow& shadow : shadows_()) {
        // Blur 10 with offset (0, 4) needs 15 + 1 + 4 = 20 pixels; the larger offset component
        // serves all four sides.
        reach = std::max(reach, std::ceil(shadow.blur * 1.5) + 1 +
                                    std::max(std::abs(shadow.offset.x()), std::abs(shadow.offset.y())));
    }
    return int(std::ceil(reach));
}

void ShadowCaster::follow() {
    if (!target_) return;
    QWidget* parent = target_->parentWidget();
    if (!parent) {
        hide();
        return;
    }
    // setParent() hides the widget, so setVisible() has to come later.
    if (parentWidget() != parent) setParent(parent);
    const int r = reach();
    setGeometry(target_->geometry().adjusted(-r, -r, r, r));
    stackUnder(target_);
    // Asks about the target relative to its parent, so a parent not yet shown does not count as
    // hidden.
    setVisible(target_->isVisibleTo(parent));
}

bool ShadowCaster::eventFilter(QObject* watched, QEvent* event) {
    if (watched == target_) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
        case QEvent::ZOrderChange:
            follow();
            break;
        default:
            break;
        }
    }
    // The filter only observes; the target still handles the event.
    return false;
}

void ShadowCaster::paintEvent(QPaintEvent*) {
    if (!target_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(target_->geometry().topLeft() - geometry().topLeft());
    const QPainterPath shape = shape_();
    for (const Shadow& shadow : shadows_()) Theme::drawShadow(painter, shape, shadow);
}

}  // namespace norvale
