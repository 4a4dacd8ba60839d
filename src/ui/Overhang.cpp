/*
 * Keeps a sibling widget lined up under its target and paints there what the target's own
 * rectangle would clip. Events on the target reach the event filter, which calls follow() to copy
 * parent, geometry, stacking and visibility; painting then goes through the stored callback,
 * shifted into the target's coordinates.
 */
#include "ui/Overhang.hpp"

#include <QEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace norvale {

Overhang::Overhang(QWidget* target, int reach, Paint paint)
    : QWidget(target->parentWidget()), target_(target), reach_(reach), paint_(std::move(paint)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    target->installEventFilter(this);
    // The overhang is the target's sibling, not its child, so Qt's ownership would not delete it
    // along with the target.
    connect(target, &QObject::destroyed, this, &QObject::deleteLater);
    follow();
}

Overhang* Overhang::shadows(QWidget* target, std::function<std::vector<Shadow>()> shadows,
                            std::function<QPainterPath()> shape) {
    // A Gaussian of deviation blur/2 is all but gone 1.5 × blur out, plus the offset.
    qreal reach = 0;
    for (const Shadow& shadow : shadows()) {
        // Blur 10 with offset (0, 4) gives 15 + 1 + 4 = 20. This is measured once, so shadows that
        // grow later need setReach().
        reach = std::max(reach, std::ceil(shadow.blur * 1.5) + 1 +
                                    std::max(std::abs(shadow.offset.x()), std::abs(shadow.offset.y())));
    }
    return new Overhang(target, int(std::ceil(reach)), [shadows, shape](QPainter& painter) {
        const QPainterPath path = shape();
        for (const Shadow& shadow : shadows()) Theme::drawShadow(painter, path, shadow);
    });
}

void Overhang::refresh() {
    follow();
    update();
}

void Overhang::setReach(int reach) {
    reach_ = reach;
    refresh();
}

void Overhang::follow() {
    if (!target_) return;
    QWidget* parent = target_->parentWidget();
    if (!parent) {
        hide();
        return;
    }
    // Reparenting comes first: setParent() hides the widget until setVisible() below, and
    // stackUnder() needs a sibling.
    if (parentWidget() != parent) setParent(parent);
    setGeometry(target_->geometry().adjusted(-reach_, -reach_, reach_, reach_));
    stackUnder(target_);
    setVisible(target_->isVisibleTo(parent));
}

bool Overhang::eventFilter(QObject* watched, QEvent* event) {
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
    // Returning false lets the target still handle the event itself.
    return false;
}

void Overhang::paintEvent(QPaintEvent*) {
    if (!target_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(QPointF(reach_, reach_));
    paint_(painter);
}

}  // namespace norvale
