/*
 * Keeps a click-through widget under its target's branch and lets a callback paint there. follow()
 * finds the host, then sets parent, geometry, stacking and visibility; watchAncestors() installs
 * the event filters whose events call follow() again. Both climb past containers that draw nothing
 * and stop at the same ancestor, so they must agree on drawsNothing().
 */
#include "ui/components/Overhang.hpp"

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
    watchAncestors();
    connect(target, &QObject::destroyed, this, &QObject::deleteLater);
    follow();
}

Overhang* Overhang::shadows(QWidget* target, std::function<std::vector<Shadow>()> shadows,
                            std::function<QPainterPath()> shape) {
    // A Gaussian of deviation blur/2 is all but gone 1.5 × blur out, plus the offset.
    qreal reach = 0;
    for (const Shadow& shadow : shadows()) {
        // A blur of 10 with offset (0, 4) reaches 15 + 1 + 4 = 20 points.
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

namespace {

// A container that only holds a layout: a plain QWidget that fills no background.
bool drawsNothing(const QWidget* widget) {
    return widget->metaObject() == &QWidget::staticMetaObject && !widget->autoFillBackground() &&
           !widget->isWindow();
}

}  // namespace

void Overhang::watchAncestors() {
    // The old filters go first, so widgets that are no longer ancestors stop reporting; the
    // guarded pointers skip those already deleted.
    for (const auto& w : watched_) {
        if (w) w->removeEventFilter(this);
    }
    watched_.clear();
    for (QWidget* w = target_; w; w = w->parentWidget()) {
        w->installEventFilter(this);
        watched_.emplace_back(w);
        if (w != target_ && !drawsNothing(w)) break;
    }
}

void Overhang::follow() {
    // The target can be gone before deleteLater() has run.
    if (!target_) return;
    QWidget* host = target_->parentWidget();
    if (!host) {
        // Without a host the overhang must not stay visible on its own.
        hide();
        return;
    }
    // The branch is the child of the host that holds the target; the overhang lies just under it.
    QWidget* branch = target_;
    while (drawsNothing(host) && host->parentWidget()) {
        branch = host;
        host = host->parentWidget();
    }
    if (parentWidget() != host) {
        // setParent() hides the widget; setVisible() at the end brings it back.
        setParent(host);
        watchAncestors();
    }
    const QRect inHost(target_->mapTo(host, QPoint(0, 0)), target_->size());
    // With a reach of 20, a 100 x 30 target at (50, 50) gives 140 x 70 at (30, 30).
    setGeometry(inHost.adjusted(-reach_, -reach_, reach_, reach_));
    stackUnder(branch);
    setVisible(target_->isVisibleTo(host));
}

bool Overhang::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ZOrderChange:
        // The host's own moves and resizes are skipped, as they do not by themselves shift the
        // target within it.
        if (watched == target_ || watched != parentWidget()) follow();
        break;
    case QEvent::ParentChange:
        watchAncestors();
        follow();
        break;
    default:
        break;
    }
    // Only observes: the event still reaches its widget.
    return false;
}

void Overhang::paintEvent(QPaintEvent*) {
    if (!target_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Puts the origin at the target's top-left corner, undoing the margin follow() added.
    painter.translate(QPointF(reach_, reach_));
    paint_(painter);
}

}  // namespace norvale
