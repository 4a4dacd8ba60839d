#include "ui/components/ThemedLabel.hpp"

namespace norvale {

ThemedLabel::ThemedLabel(const QString& text, const QFont& font, ThemedColor color, QWidget* parent)
    : QLabel(parent), color_(color) {
    setTextFormat(Qt::PlainText);
    // A label inside a button would otherwise take the button's text role, which the colour set
    // below never reaches.
    setForegroundRole(QPalette::WindowText);
    setFont(font);
    setText(text);
}

ThemedLabel* ThemedLabel::paragraph(const QString& text, const QFont& font, ThemedColor color, QWidget* parent) {
    auto* label = new ThemedLabel(text, font, color, parent);
    label->setWordWrap(true);
    return label;
}

void ThemedLabel::setColor(ThemedColor color) {
    color_ = color;
    update();
}

void ThemedLabel::paintEvent(QPaintEvent* event) {
    const QColor colour = color_.resolve();
    if (palette().color(QPalette::WindowText) != colour) {
        QPalette p = palette();
        p.setColor(QPalette::WindowText, colour);
        p.setColor(QPalette::Text, colour);
        setPalette(p);
    }
    QLabel::paintEvent(event);
}

}  // namespace norvale
