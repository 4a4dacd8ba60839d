/*
 * Shows an address as selectable monospaced text on a rounded chip. The constructor fixes the look
 * and setAddress fills in the text, for the eye and for screen readers alike. Painting lays the
 * chip down first and then lets QLabel draw the text over it.
 */
#include "ui/BrowserAddressChip.hpp"

#include <QPainter>

#include "ui/Fonts.hpp"
#include "ui/Theme.hpp"

namespace norvale {

namespace {

constexpr qreal kRadius = 10;

}  // namespace

BrowserAddressChip::BrowserAddressChip(const std::string& address, QWidget* parent) : QLabel(parent) {
    // Left to itself, QLabel guesses the format and may render markup in the text.
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setWordWrap(false);
    setFont(Fonts::monospaced(12, QFont::DemiBold));
    setContentsMargins(10, 5, 10, 5);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::IBeamCursor);
    setAddress(address);
}

void BrowserAddressChip::setAddress(const std::string& address) {
    const QString text = QString::fromStdString(address);
    setText(text);
    setAccessibleName(QStringLiteral("Browser address ") + text);
}

void BrowserAddressChip::paintEvent(QPaintEvent* event) {
    {
        // This painter must end before QLabel opens its own on the same widget, hence the block.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(Theme::roundedRect(QRectF(rect()), kRadius), Theme::surface2());
    }
    // The text colour follows the appearance, which may have changed since the last paint.
    if (palette().color(QPalette::WindowText) != Theme::text()) {
        // setPalette asks for another paint, so it runs only when the colour differs.
        QPalette colours = palette();
        colours.setColor(QPalette::WindowText, Theme::text());
        colours.setColor(QPalette::Text, Theme::text());
        setPalette(colours);
    }
    QLabel::paintEvent(event);
}

}  // namespace norvale
