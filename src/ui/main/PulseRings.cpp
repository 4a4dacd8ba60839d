#include "ui/main/PulseRings.hpp"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui/theme/FramePacer.hpp"
#include "ui/theme/Theme.hpp"

namespace norvale {

namespace {

constexpr qreal kBorder = 2;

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
}

PulseRings::~PulseRings() { FramePacer::stop(this); }

double PulseRings::seconds() const {
    if (frozenAt_ >= 0) return frozenAt_;
    return std::max(0.0, FramePacer::seconds() - shownAt_);
}

QSize PulseRings::sizeHint() const {
    const int side = int(std::ceil(diameter_ * grownScale));
    return {side, side};
}

void PulseRings::showEvent(QShowEvent*) {
    shownAt_ = FramePacer::seconds();
    paintedAt_ = -1;
    // Only where a ring was when last drawn or is now: the rest of the square, the icon's
    // neighbours included, stays.
    FramePacer::animate(this, [this] {
        if (frozenAt_ >= 0) return QRegion();
        return paintedAt_ < 0 ? QRegion(rect()) : QRegion(reach(paintedAt_)) + reach(seconds());
    });
}

void PulseRings::hideEvent(QHideEvent*) { FramePacer::stop(this); }

QRect PulseRings::reach(double seconds) const {
    QRectF reach;
    const QPointF centre = QRectF(rect()).center();
    for (int index : {0, 1}) {
        const Ring r = ring(index, seconds);
        if (!visible(r)) continue;
        const qreal side = diameter_ * r.scale;
        reach |= QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side);
    }
    // Every pixel a ring's edge touches, and no more: the hero's title begins just beyond the
    // largest ring still visible.
    return reach.toAlignedRect() & rect();
}

bool PulseRings::visible(const Ring& r) {
    // Fainter than one step of an 8-bit channel at the ring's half opacity: nothing to draw.
    return r.opacity * 0.5 * 255 >= 1;
}

const QImage& PulseRings::grownRing(qreal devicePixelRatio) {
    if (grown_.isNull() || grown_.devicePixelRatio() != devicePixelRatio) {
        const qreal side = diameter_ * grownScale;
        const int pixels = int(std::ceil(side * devicePixelRatio));
        grown_ = QImage(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        grown_.setDevicePixelRatio(devicePixelRatio);
        grown_.fill(Qt::transparent);
        QPainter p(&grown_);
        p.setRenderHint(QPainter::Antialiasing);
        // The border lies inside the ring's outline and scales with it.
        const qreal border = kBorder * grownScale;
        p.setPen(QPen(Qt::white, border));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(0, 0, side, side).adjusted(border / 2, border / 2, -border / 2, -border / 2));
    }
    return grown_;
}

void PulseRings::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Each ring is the grown ring drawn smaller: its border scales with it, and drawing a picture
    // costs far less than outlining two ellipses thirty times a second.
    const QImage& grown = grownRing(Theme::pixelRatio(p));
    const qreal grownSide = diameter_ * grownScale;
    const QRectF source(0, 0, grownSide * grown.devicePixelRatio(), grownSide * grown.devicePixelRatio());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF centre = QRectF(rect()).center();
    const double now = seconds();
    paintedAt_ = now;
    for (int index : {0, 1}) {
        const Ring r = ring(index, now);
        if (!visible(r)) continue;
        const qreal side = diameter_ * r.scale;
        p.setOpacity(0.5 * r.opacity);
        p.drawImage(QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), grown, source);
    }
}

}  // namespace norvale
