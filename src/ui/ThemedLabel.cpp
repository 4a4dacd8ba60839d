/*
 * Shows plain text in a theme colour that is resolved at each paint, so a repaint is enough to
 * pick up a new appearance.
 */
#include "ui/ThemedLabel.hpp"

namespace norvale {

ThemedLabel::ThemedLabel(const QString& text, const QFont& font, ThemedColor color, QWidget* parent)
    : QLabel(parent), color_(color) {
    setTextFormat(Qt::PlainText);
    setFont(font);
    setText(text);
}

void ThemedLabel::setColor(ThemedColor color) {
    color_ = color;
    update();
}

void ThemedLabel::paintEvent(QPaintEvent* event) {
    const QColor colour = color_.resolve();
    // Setting the palette schedules another paint, so it is done only when the colour differs.
    if (palette().color(QPalette::WindowText) != colour) {
        QPalette p = palette();
        p.setColor(QPalette::WindowText, colour);
        p.setColor(QPalette::Text, colour);
        setPalette(p);
    }
    QLabel::paintEvent(event);
}

}  // namespace norvale
