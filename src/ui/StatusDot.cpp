/*
 * Draws a filled dot and, while it pulses, a halo that grows and fades around it. The animation
 * writes phase_, from 0 to 1, and paintHalo() derives both radius and opacity from it. The halo is
 * larger than the widget, so an Overhang paints it and needs its own updates. syncPulse() decides
 * whether the animation runs.
 */
#include "ui/StatusDot.hpp"

#include <QPainter>
#include <cmath>

#include "ui/FramePacer.hpp"
#include "ui/Overhang.hpp"

namespace norvale {

StatusDot::StatusDot(ThemedColor color, bool pulsing, QWidget* parent)
    : QWidget(parent), color_(color), pulsing_(pulsing) {
    setFixedSize(int(diameter), int(diameter));
    pulse_.setStartValue(0.0);
    pulse_.setEndValue(1.0);
    pulse_.setDuration(pulseMs);
    pulse_.setEasingCurve(Theme::easeOut());
    pulse_.setLoopCount(-1);  // forever, each time from the dot's size again
    connect(&pulse_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        phase_ = value.toReal();
        if (halo_) FramePacer::update(halo_);
    });
    // The halo's overshoot on each side: a dot of 8 with a scale of 2.5 would need 8 * 1.5 / 2 =
    // 6.
    const int reach = int(std::ceil(diameter * (haloScale - 1) / 2));
    halo_ = new Overhang(this, reach, [this](QPainter& painter) { paintHalo(painter); });
}

void StatusDot::setColor(ThemedColor color) {
    color_ = color;
    update();
    halo_->update();
}

void StatusDot::setPulsing(bool pulsing) {
    if (pulsing == pulsing_) return;
    pulsing_ = pulsing;
    syncPulse();
}

void StatusDot::syncPulse() {
    // A hidden dot has no running animation; the show and hide events come back here to restart or
    // stop it.
    const bool run = pulsing_ && isVisible();
    if (run && !animating()) {
        phase_ = 0;
        pulse_.start();
    } else if (!run && animating()) {
        pulse_.stop();
        phase_ = 0;
    }
    // Also needed after a stop, to erase the last halo drawn.
    halo_->update();
}

void StatusDot::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    syncPulse();
}

void StatusDot::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    syncPulse();
}

void StatusDot::paintHalo(QPainter& painter) const {
    if (!pulsing_) return;
    QColor colour = color_.resolve();
    // Opacity falls from 0.35 at phase 0 through 0.175 halfway to nothing at phase 1, so the jump
    // back to the start is not seen.
    colour.setAlphaF(float(0.35 * (1 - phase_)));
    const qreal radius = diameter / 2 * (1 + (haloScale - 1) * phase_);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(rect()).center(), radius, radius);
}

void StatusDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_.resolve());
    painter.drawEllipse(QRectF(rect()));
}

}  // namespace norvale
