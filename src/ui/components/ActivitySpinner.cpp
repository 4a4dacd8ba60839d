/*
 * Draws a ring of fading spokes and advances it with a looping animation that is started on show
 * and stopped on hide. Each animation value is rounded down to a whole spoke and stored as the
 * phase, and the repaint it requests turns that phase back into the lead spoke.
 */
#include "ui/components/ActivitySpinner.hpp"

#include <QPainter>
#include <cmath>

namespace norvale {
namespace {
constexpr int kSpokes = 8;
}

ActivitySpinner::ActivitySpinner(qreal size, ThemedColor tint, QWidget* parent)
    : QWidget(parent), size_(size), tint_(tint) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setUpTurn(turn_, this, phase_);
}

void ActivitySpinner::setUpTurn(QVariantAnimation& turn, QWidget* owner, qreal& phase) {
    turn.setStartValue(0.0);
    turn.setEndValue(1.0);
    turn.setDuration(1000);
    turn.setLoopCount(-1);
    // The handler keeps a reference to phase, which must live as long as the connection; with
    // owner as the context, the connection ends when the owner is destroyed.
    QObject::connect(&turn, &QVariantAnimation::valueChanged, owner, [owner, &phase](const QVariant& v) {
        // Whole spokes only: a repaint per spoke step, not per animation frame.
        const qreal stepped = std::floor(v.toReal() * kSpokes) / kSpokes;
        if (stepped == phase) return;
        phase = stepped;
        owner->update();
    });
}

void ActivitySpinner::paint(QPainter& painter, const QRectF& box, qreal phase, const QColor& tint) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(box.width(), box.height());
    painter.translate(box.center());
    const qreal width = std::max(1.5, side * 0.1);
    // A phase of 1 rounds to spoke 8, which wraps to 0, the top one.
    const int lead = int(std::lround(phase * kSpokes)) % kSpokes;
    for (int i = 0; i < kSpokes; ++i) {
        // The lead spoke is solid; the ones behind it fade like a trail.
        const int behind = (lead - i + kSpokes) % kSpokes;
        QColor colour = tint;
        // With lead 2, spoke 1 is one behind and gets about 0.89 of the tint's alpha; spoke 3 is
        // seven behind and gets 0.25.
        colour.setAlphaF(tint.alphaF() * (1.0 - 0.75 * behind / (kSpokes - 1)));
        painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
        const qreal angle = 2 * M_PI * i / kSpokes - M_PI / 2;
        const QPointF dir(std::cos(angle), std::sin(angle));
        // Stops half a pen width short because the round cap adds that much: at side 20 the line
        // ends at 9 and its cap at 10.
        painter.drawLine(dir * side * 0.24, dir * (side / 2 - width / 2));
    }
    painter.restore();
}

QSize ActivitySpinner::sizeHint() const {
    const int side = int(std::ceil(size_));
    return {side, side};
}

void ActivitySpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF square(QPointF(0, 0), QSizeF(size_, size_));
    paint(painter, square.translated(QRectF(rect()).center() - square.center()), phase_, tint_.resolve());
}

void ActivitySpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    turn_.start();
}

void ActivitySpinner::hideEvent(QHideEvent* event) {
    turn_.stop();
    QWidget::hideEvent(event);
}

}  // namespace norvale
