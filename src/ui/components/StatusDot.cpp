/*
 * Paints the dot itself and leaves the halo to a separate overhang, since the dot's own size is
 * fixed. pulsing_ and shown_ together decide whether the pulse runs, and a change of either goes
 * through syncPulse(). The phase is worked out from the pacer's clock when it is asked for, so a
 * late frame does not slow the pulse.
 */
#include "ui/components/StatusDot.hpp"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui/theme/FramePacer.hpp"
#include "ui/components/Overhang.hpp"

namespace norvale {

StatusDot::StatusDot(ThemedColor color, bool pulsing, QWidget* parent)
    : QWidget(parent), color_(color), pulsing_(pulsing) {
    setFixedSize(int(diameter), int(diameter));
    // How far the full halo passes the dot's edge: 8 × 1.2 / 2 = 4.8, rounded up to 5 so that it
    // is not cut.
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

StatusDot::~StatusDot() { FramePacer::stop(halo_); }

bool StatusDot::animating() const { return FramePacer::animating(halo_); }

qreal StatusDot::phase() const {
    if (!animating()) return 0;
    // Forever, each time from the dot's size again.
    const double pulse = pulseMs / 1000.0;
    // 2.0 s after the start is 0.4 s into the second pulse, so 0.25 of the way.
    const double into = std::fmod(std::max(0.0, FramePacer::seconds() - startedAt_), pulse) / pulse;
    static const QEasingCurve easeOut = Theme::easeOut();
    return easeOut.valueForProgress(into);
}

void StatusDot::syncPulse() {
    const bool run = pulsing_ && shown_;
    // A pulse already running keeps its start time, so the halo does not jump back to the dot's
    // size.
    if (run && !animating()) {
        startedAt_ = FramePacer::seconds();
        FramePacer::animate(halo_, [halo = halo_] { return QRegion(halo->rect()); }, framesPerSecond);
    } else if (!run && animating()) {
        FramePacer::stop(halo_);
    }
    // Needed after a stop too: the last halo drawn has to go.
    halo_->update();
}

// Shown and hidden with its window too, which a minimized window is: it animates nothing then.
void StatusDot::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    shown_ = true;
    syncPulse();
}

void StatusDot::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    shown_ = false;
    syncPulse();
}

void StatusDot::paintHalo(QPainter& painter) const {
    if (!pulsing_) return;
    const qreal phase = this->phase();
    QColor colour = color_.resolve();
    colour.setAlphaF(float(0.35 * (1 - phase)));
    // From 4 at phase 0 to 8.8 at phase 1; at 0.5 it is 6.4, with an alpha of 0.175.
    const qreal radius = diameter / 2 * (1 + (haloScale - 1) * phase);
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
