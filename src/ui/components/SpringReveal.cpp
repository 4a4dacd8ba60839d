#include "ui/components/SpringReveal.hpp"

#include <QGraphicsOpacityEffect>
#include <algorithm>
#include <cmath>

#include "ui/theme/SpringTransition.hpp"

namespace norvale {

SpringReveal::SpringReveal(QWidget* content, bool shown, QWidget* parent)
    : QWidget(parent), content_(content), fade_(new QGraphicsOpacityEffect), shown_(shown) {
    content_->setParent(this);
    fade_->setEnabled(false);
    content_->setGraphicsEffect(fade_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    change_ = new SpringTransition(this, [this](qreal) { step(); });
    connect(change_, &QAbstractAnimation::finished, this, [this] { step(); });
    step();
}

qreal SpringReveal::openness() const { return SpringTransition::towards(shown_, change_->travelled()); }

void SpringReveal::setShown(bool shown) {
    if (shown == shown_) return;
    shown_ = shown;
    if (shown) setVisible(true);
    change_->restart();
}

void SpringReveal::setContentWidth(int width) {
    contentWidth_ = width;
    contentChanged();
}

void SpringReveal::contentChanged() {
    updateGeometry();
    // Its own height follows at once; what stands below moves when the layout next runs.
    const int room = roomHeight(contentWidth());
    if (room != height()) resize(width(), room);
    place();
}

void SpringReveal::step() {
    const qreal open = std::clamp(openness(), 0.0, 1.0);
    fade_->setOpacity(open);
    // The effect costs a layer per paint; only the fade itself needs it.
    fade_->setEnabled(open < 1);
    // Closed and at rest, it takes no room and no spacing in the column.
    if (!shown_ && !change_->running() && open <= 0) setVisible(false);
    contentChanged();
    if (moved_) moved_(openness());
}

int SpringReveal::contentWidth() const { return contentWidth_ > 0 ? contentWidth_ : width(); }

int SpringReveal::naturalHeight(int width) const {
    return content_->hasHeightForWidth() ? content_->heightForWidth(width) : content_->sizeHint().height();
}

int SpringReveal::roomHeight(int width) const {
    // The room follows the spring, overshoot included.
    return std::max(0, int(std::lround(openness() * naturalHeight(width))));
}

QSize SpringReveal::sizeHint() const { return {content_->sizeHint().width(), roomHeight(contentWidth())}; }

void SpringReveal::resizeEvent(QResizeEvent*) { place(); }

void SpringReveal::place() {
    const int width = contentWidth();
    const int natural = naturalHeight(width);
    // Its bottom edge comes down with the room's; past the full height it stays at the top.
    const int top = std::min(0, roomHeight(width) - natural);
    content_->setGeometry(0, top, width, natural);
}

}  // namespace norvale
