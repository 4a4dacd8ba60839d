#include "ui/components/FittingLabel.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace norvale {

namespace {

QFont scaled(QFont font, qreal scale) {
    if (scale == 1) return font;
    // Letter spacing is part of the type's look: it shrinks with the letters.
    if (font.letterSpacingType() == QFont::AbsoluteSpacing)
        font.setLetterSpacing(QFont::AbsoluteSpacing, font.letterSpacing() * scale);
    font.setPointSizeF(font.pointSizeF() * scale);
    return font;
}

}  // namespace

FittingLabel::FittingLabel(QFont font, qreal minimumScale, QWidget* parent)
    : QWidget(parent), font_(std::move(font)), minimumScale_(minimumScale), color_([] { return QColor(Qt::black); }) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

FittingLabel::FittingLabel(const QString& text, QFont font, qreal minimumScale, ThemedColor color, QWidget* parent)
    : FittingLabel(std::move(font), minimumScale, parent) {
    setColor([color] { return color.resolve(); });
    setText(text);
}

FittingLabel* FittingLabel::line(const QString& text, QFont font, ThemedColor color, QWidget* parent) {
    return new FittingLabel(text, std::move(font), 1, color, parent);
}

void FittingLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void FittingLabel::setColor(std::function<QColor()> color) {
    color_ = std::move(color);
    update();
}

qreal FittingLabel::fittedScale(const QFont& font, const QString& text, qreal width, qreal minimumScale) {
    const qreal natural = QFontMetricsF(font).horizontalAdvance(text);
    if (natural <= width || natural <= 0) return 1;
    // The advance grows almost in step with the size; the steps after the first guess absorb what
    // hinting and rounding add.
    qreal scale = std::max(minimumScale, width / natural);
    while (scale > minimumScale && QFontMetricsF(scaled(font, scale)).horizontalAdvance(text) > width)
        scale = std::max(minimumScale, scale - 0.01);
    return scale;
}

qreal FittingLabel::drawnScale() const { return fittedScale(font_, text_, width(), minimumScale_); }

QSize FittingLabel::sizeHint() const {
    const QFontMetricsF fm(font_);
    return {int(std::ceil(fm.horizontalAdvance(text_))), int(std::ceil(fm.height()))};
}

QSize FittingLabel::minimumSizeHint() const { return {0, sizeHint().height()}; }

void FittingLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont font = scaled(font_, drawnScale());
    const QFontMetricsF fm(font);
    p.setFont(font);
    p.setPen(color_());
    const QString shown = fm.elidedText(text_, Qt::ElideRight, width());
    // Centred on the line the full-size font would take, so shrinking does not move the baseline up.
    const QFontMetricsF full(font_);
    const qreal y = (height() - full.height()) / 2 + full.ascent();
    p.drawText(QPointF(0, y), shown);
}

}  // namespace norvale
