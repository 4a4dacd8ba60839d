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

static_assert(PulseRings::cycleFrames == int(PulseRings::cycleSeconds * FramePacer::framesPerSecond + 0.5),
              "a cycle is a whole number of the pacer's frames");

PulseRings::PulseRings(qreal diameter, QWidget* parent) : QWidget(parent), diameter_(diameter) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

PulseRings::~PulseRings() { FramePacer::stop(this); }

double PulseRings::seconds() const {
    if (frozenAt_ >= 0) return frozenAt_;
    return double(frame()) / FramePacer::framesPerSecond;
}

long PulseRings::frame() const {
    if (frozenAt_ >= 0) return std::lround(frozenAt_ * FramePacer::framesPerSecond);
    return std::max(0L, FramePacer::frameNumber() - shownFrame_);
}

int PulseRings::cycleFrame(int index, long frame) {
    // The second ring waits half a cycle at rest, as it is when a cycle begins.
    const long local = frame - index * secondRingDelayFrames;
    return local < 0 ? 0 : int(local % cycleFrames);
}

PulseRings::Ring PulseRings::look(int cycleFrame) { return ring(0, double(cycleFrame) / FramePacer::framesPerSecond); }

QSize PulseRings::sizeHint() const {
    const int side = int(std::ceil(diameter_ * grownScale));
    return {side, side};
}

QPointF PulseRings::centre() const { return QRectF(QPointF(), QSizeF(sizeHint())).center(); }

void PulseRings::showEvent(QShowEvent*) {
    shownFrame_ = FramePacer::frameNumber();
    paintedFrame_.reset();
    // Only where a ring was when last drawn or is now: the rest of the square, the icon's
    // neighbours included, stays.
    FramePacer::animate(this, [this] { return moved(); });
}

QRegion PulseRings::moved() const {
    if (frozenAt_ >= 0) return QRegion();
    return !paintedFrame_ ? QRegion(rect()) : QRegion(reach(*paintedFrame_)) + reach(frame());
}

void PulseRings::hideEvent(QHideEvent*) { FramePacer::stop(this); }

QRect PulseRings::reach(long frame) const {
    QRectF reach;
    const QPointF centre = this->centre();
    for (int index : {0, 1}) {
        const Ring r = look(cycleFrame(index, frame));
        if (!visible(r)) continue;
        const qreal side = diameter_ * r.scale;
        reach |= QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side);
    }
    // Every pixel a ring's edge touches, and no more. One rectangle: the toolkit lays pictures
    // down within a rectangle at once, and within any other shape line by line on other threads,
    // which costs far more here than the few pixels it would spare.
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

const QImage& PulseRings::ringPicture(int cycleFrame, qreal devicePixelRatio, QPoint& at) {
    if (!kept_.empty() && kept_.front().picture.devicePixelRatio() != devicePixelRatio) kept_.clear();
    kept_.resize(cycleFrames);
    Kept& kept = kept_[cycleFrame];
    if (kept.picture.isNull()) {
        // The grown ring drawn smaller: its border scales with it. Drawn where it lies on the
        // device's pixels, so that laying it down is a copy that resamples nothing.
        const QImage& grown = grownRing(devicePixelRatio);
        const qreal side = diameter_ * look(cycleFrame).scale;
        const QRectF target(centre() - QPointF(side / 2, side / 2), QSizeF(side, side));
        const QRectF onDevice(target.topLeft() * devicePixelRatio, target.size() * devicePixelRatio);
        const QPoint corner(int(std::floor(onDevice.left())), int(std::floor(onDevice.top())));
        const QPoint far(int(std::ceil(onDevice.right())), int(std::ceil(onDevice.bottom())));
        kept.picture = QImage(QSize(far.x() - corner.x(), far.y() - corner.y()), QImage::Format_ARGB32_Premultiplied);
        kept.picture.fill(Qt::transparent);
        {
            QPainter p(&kept.picture);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.translate(-corner);
            p.scale(devicePixelRatio, devicePixelRatio);
            const qreal grownSide = diameter_ * grownScale * grown.devicePixelRatio();
            p.drawImage(target, grown, QRectF(0, 0, grownSide, grownSide));
        }
        kept.picture.setDevicePixelRatio(devicePixelRatio);
        kept.at = corner;
    }
    at = kept.at;
    return kept.picture;
}

int PulseRings::keptPictures() const {
    return int(std::count_if(kept_.begin(), kept_.end(), [](const Kept& k) { return !k.picture.isNull(); }));
}

void PulseRings::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const qreal ratio = Theme::pixelRatio(p);
    const long now = frame();
    paintedFrame_ = now;
    for (int index : {0, 1}) {
        const int at = cycleFrame(index, now);
        const Ring r = look(at);
        if (!visible(r)) continue;
        QPoint corner;
        const QImage& picture = ringPicture(at, ratio, corner);
        p.setOpacity(0.5 * r.opacity);
        p.drawImage(QPointF(corner) / ratio, picture);
    }
}

}  // namespace norvale
