/*
 * Paints the chevron around the widget's own centre: the origin moves there before the rotation,
 * so the symbol turns in place instead of swinging about a corner.
 */
#include "ui/components/DisclosureChevron.hpp"

#include <QPainter>

#include "ui/theme/Symbols.hpp"
#include "ui/theme/Theme.hpp"

namespace norvale {

DisclosureChevron::DisclosureChevron(QWidget* parent) : QWidget(parent) {
    // Room for the symbol's square at any angle of its turn.
    setFixedSize(18, 18);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DisclosureChevron::setTurn(qreal turn) {
    turn_ = turn;
    update();
}

void DisclosureChevron::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    // The turn is not clamped: 0.5 gives 45 degrees, 1.1 gives 99.
    p.rotate(degrees());
    const QRectF box(-width() / 2.0, -height() / 2.0, width(), height());
    Symbols::draw(p, box, QStringLiteral("chevron.right"), 11, Theme::muted());
}

}  // namespace norvale
