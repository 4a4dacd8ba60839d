#include "ui/PulseRings.hpp"

#include <QPainter>
#include <cmath>

#include "ui/Theme.hpp"

namespace norvale {

namespace {

constexpr qreal kBorder = 2;
constexpr int kFrameMs = 16;

}  // namespace

PulseRings::Ring PulseRings::ring(int index, double seconds) {
    // The second ring waits half a cycle at rest before it starts.
    const double local = seconds - index * (cycleSeconds / 2);
    if (local < 0) return {restScale, restOpacity};
    static const QEasingCurve easeOut = Theme::easeOut();
    const double eased = easeOut.valueForProgress(std::fmod(local, cycleSeconds) / cycleSeconds);
    return {restScale + (grownScale - restScale) * eased, restOpacity * (1 - eased)};
}

PulseRings::PulseRings(qreal diameter, QWidget* parent) : QWidget(parent), diameter_(diameter) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    frames_.setInterval(kFrameMs);
    connect(&frames_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    clock_.start();
}

QSize PulseRings::sizeHint() const {
    const int side = int(std::ceil(diameter_ * grownScale));
    return {side, side};
}

double PulseRings::seconds() const { return frozenAt_ >= 0 ? frozenAt_ : clock_.elapsed() / 1000.0; }

void PulseRings::showEvent(QShowEvent*) {
    clock_.restart();
    frames_.start();
}

void PulseRings::hideEvent(QHideEvent*) { frames_.stop(); }

void PulseRings::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    const double now = seconds();
    for (int index : {0, 1}) {
        const Ring r = ring(index, now);
        if (r.opacity <= 0) continue;
        const qreal side = diameter_ * r.scale;
        // The border lies inside the ring's outline and scales with it.
        const qreal border = kBorder * r.scale;
        const QRectF outline(centre.x() - side / 2, centre.y() - side / 2, side, side);
        QColor white(255, 255, 255);
        white.setAlphaF(0.5 * r.opacity);
        p.setPen(QPen(white, border));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(outline.adjusted(border / 2, border / 2, -border / 2, -border / 2));
    }
}

}  // namespace norvale
