/*
 * Shows one selectable line of text on a rounded chip. Both the constructor and later callers go
 * through setAddress(), so the visible text and the accessible name change together.
 */
#include "ui/components/BrowserAddressChip.hpp"

#include <QPainter>

#include "ui/theme/Fonts.hpp"
#include "ui/theme/Theme.hpp"

namespace norvale {

namespace {

constexpr qreal kRadius = 10;

}  // namespace

BrowserAddressChip::BrowserAddressChip(const std::string& address, QWidget* parent)
    : ThemedLabel(QString(), Fonts::monospaced(12, QFont::DemiBold), ThemeColor::text, parent) {
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setWordWrap(false);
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
        // The inner scope ends this painter before the base class paints: a widget takes one
        // active painter at a time, and the chip must lie under the text.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(Theme::roundedRect(QRectF(rect()), kRadius), Theme::surface2());
    }
    ThemedLabel::paintEvent(event);
}

}  // namespace norvale
