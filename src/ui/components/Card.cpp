/*
 * Holds content in a padded column and paints the fill and hairline behind it. The shadows fall
 * outside the widget's own rectangle, so they go through Overhang, which gets shape() as a
 * callback and can follow the card's current size.
 */
#include "ui/components/Card.hpp"

#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "ui/components/Overhang.hpp"

namespace norvale {

std::vector<Shadow> CardBackground::shadows() {
    return {Shadow{QColor(0, 0, 0, qRound(0.04 * 255)), 1, QPointF(0, 1)},
            Shadow{QColor(0, 0, 0, qRound(0.05 * 255)), 12, QPointF(0, 6)}};
}

Card::Card(CardBackground style, QWidget* parent) : QWidget(parent), style_(style), layout_(new QVBoxLayout(this)) {
    // Layout margins are whole numbers, so a fractional padding is rounded: 12.5 becomes 13.
    const int padding = int(std::lround(style_.padding));
    layout_->setContentsMargins(padding, padding, padding, padding);
    layout_->setSpacing(0);
    shadow_ = Overhang::shadows(this, &CardBackground::shadows, [this] { return shape(); });
}

Card* Card::card(QWidget* content, qreal padding, ThemedColor fill, QWidget* parent) {
    auto* card = new Card(CardBackground{padding, fill}, parent);
    // Adding to the layout makes the content a child of the card, which then deletes it.
    card->contentLayout()->addWidget(content);
    return card;
}

QPainterPath Card::shape() const { return Theme::roundedRect(QRectF(rect()), CardBackground::radius); }

void Card::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    painter.fillPath(Theme::roundedRect(bounds, CardBackground::radius), style_.fill.resolve());
    // The hairline lies inside the edge: its centre half a point in.
    painter.setPen(QPen(Theme::line(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(Theme::hairline(bounds, CardBackground::radius));
}

}  // namespace norvale
