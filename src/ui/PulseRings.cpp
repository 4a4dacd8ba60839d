#include "ui/PulseRings.hpp"

#include <QAbstractAnimation>
#include <QPainter>
#include <cmath>

#include "ui/Theme.hpp"

namespace norvale {

namespace {

constexpr qreal kBorder = 2;

}  // namespace

// One cycle, looping for as long as the rings are shown. The time it reports restarts at every
// loop; from the second loop on it counts from one cycle, where both rings are under way, so it
// stays small however long the rings run.
class PulseRings::Clock : public QAbstractAnimation {
public:
    explicit Clock(PulseRings* rings) : QAbstractAnimation(rings), rings_(rings) { setLoopCount(-1); }
    int duration() const override { return int(std::lround(cycleSeconds * 1000)); }

protected:
    void updateCurrentTime(int) override {
        rings_->advance((currentLoop() > 0 ? cycleSeconds : 0) + currentLoopTime() / 1000.0);
    }

private:
    PulseRings* rings_;
};

PulseRings::Ring PulseRings::ring(int index, double seconds) {
    // The second ring waits half a cycle at rest before it starts.
    const double local = seconds - index * (cycleSeconds / 2);
    if (local < 0) return {restScale, restOpacity};
    static const QEasingCurve easeOut = Theme::easeOut();
    const double eased = easeOut.valueForProgress(std::fmod(local, cycleSeconds) / cycleSeconds);
    return {restScale + (grownScale - restScale) * eased, restOpacity * (1 - eased)};
}

PulseRings::PulseRings(qreal diameter, QWidget* parent)
    : QWidget(parent), diameter_(diameter), clock_(new Clock(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize PulseRings::sizeHint() const {
    const int side = int(std::ceil(diameter_ * grownScale));
    return {side, side};
}

bool PulseRings::running() const { return clock_->state() == QAbstractAnimation::Running; }

void PulseRings::showEvent(QShowEvent*) {
    seconds_ = 0;
    paintedAt_ = -1;
    clock_->start();
}

void PulseRings::hideEvent(QHideEvent*) { clock_->stop(); }

void PulseRings::advance(double seconds) {
    seconds_ = seconds;
    // The animation clock ticks at the display's rate; every other tick is enough for rings this slow.
    const double frame = 1.0 / framesPerSecond;
    if (frozenAt_ < 0 && (paintedAt_ < 0 || seconds < paintedAt_ || seconds - paintedAt_ >= frame * 0.8)) update();
}

void PulseRings::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    const double now = seconds();
    paintedAt_ = seconds_;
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
