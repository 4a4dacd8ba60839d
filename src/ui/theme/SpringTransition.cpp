/*
 * Turns a linear Qt animation into spring motion and uses it to slide a segment's thumb and to
 * fade out a picture of a widget. Each tick stores the distance travelled and then calls the
 * owner's step, which typically asks for a repaint; painting reads the stored value back.
 */
#include "ui/theme/SpringTransition.hpp"

#include <QPainter>
#include <algorithm>

#include "ui/theme/Theme.hpp"

namespace norvale {

SpringTransition::SpringTransition(QWidget* owner, std::function<void(qreal)> step)
    : QVariantAnimation(owner), owner_(owner), step_(std::move(step)) {
    // The animation itself runs linearly; each step reads the spring at its time, so no spline
    // curve is ever copied.
    setStartValue(0.0);
    setEndValue(1.0);
    setDuration(Theme::spring().durationMs());
    connect(this, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const Spring& spring = Theme::spring();
        const qreal progress = value.toDouble();
        // Half the progress reads the spring at half its settling time. The end is pinned to
        // exactly 1, whatever the spring gives there.
        travelled_ = progress >= 1 ? 1 : spring.value(progress * spring.settlingDuration());
        step_(travelled_);
    });
}

// A hidden owner gets the end state at once, without the animation starting, so no finished signal
// follows.
void SpringTransition::restart() {
    if (owner_->isVisible()) return run();
    stop();
    travelled_ = 1;
    step_(1);
}

void SpringTransition::run() {
    stop();
    travelled_ = 0;
    step_(0);
    start();
}

// Jumping to the end time, unlike stop(), delivers the last step and the finished signal.
void SpringTransition::settle() {
    if (running()) setCurrentTime(totalDuration());
}

SegmentThumb::SegmentThumb(QWidget* owner)
    : slide_(new SpringTransition(owner, [owner](qreal) { owner->update(); })) {}

void SegmentThumb::moved(std::optional<int> from, std::optional<int> to) {
    if (!from || !to || *from == *to) return;
    from_ = from;
    to_ = to;
    slide_->restart();
}

std::optional<qreal> SegmentThumb::position(std::optional<int> selected) const {
    if (!selected) return std::nullopt;
    // A selection changed from elsewhere meanwhile stands where it is.
    if (!slide_->running() || selected != to_) return qreal(*selected);
    // From segment 1 to 3 with 0.25 travelled, the thumb stands at 1 + 2 * 0.25 = 1.5.
    return *from_ + (*to_ - *from_) * slide_->travelled();
}

CrossFade::CrossFade(QWidget* parent, const QRect& geometry, QPixmap picture)
    : QWidget(parent), picture_(std::move(picture)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(geometry);
    fade_ = new SpringTransition(this, [this](qreal) { update(); });
    connect(fade_, &QAbstractAnimation::finished, this, [this] {
        hide();
        deleteLater();
    });
    // Showing comes before restart(), which would not animate an invisible owner; the finished
    // signal is what deletes this widget.
    show();
    raise();
    fade_->restart();
}

CrossFade* CrossFade::over(QWidget* target) {
    if (!target || !target->parentWidget() || !target->isVisible() || target->size().isEmpty()) return nullptr;
    // The picture is grabbed before the overlay exists, so call this before changing what the
    // target shows.
    return new CrossFade(target->parentWidget(), target->geometry(), target->grab());
}

CrossFade* CrossFade::inside(QWidget* host) {
    if (!host || !host->isVisible() || host->size().isEmpty()) return nullptr;
    return new CrossFade(host, host->rect(), host->grab());
}

void CrossFade::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The clamp keeps the opacity valid should the spring pass 1.
    p.setOpacity(std::clamp(1 - fade_->travelled(), 0.0, 1.0));
    p.drawPixmap(0, 0, picture_);
}

}  // namespace norvale
