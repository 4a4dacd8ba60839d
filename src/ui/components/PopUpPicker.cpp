/*
 * Replaces the closed face of a combo box with its own painting and leaves selection to QComboBox.
 * The size hint and the painter share the padding and chevron constants below, so the widest item
 * fits exactly at the hinted width. Change those measures in both places together.
 */
#include "ui/components/PopUpPicker.hpp"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui/theme/Symbols.hpp"
#include "ui/theme/Theme.hpp"
#include "ui/theme/ThemePalette.hpp"

namespace norvale {

namespace {

// The measures of the text fields it stands among, in points.
constexpr qreal radius = 8;
constexpr qreal padLeft = 6, padRight = 8, padVertical = 7;
constexpr qreal chevronGap = 10, chevronSize = 14;
const QString chevron = QStringLiteral("chevron.up.chevron.down");

}  // namespace

PopUpPicker::PopUpPicker(QWidget* parent) : QComboBox(parent) {
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

// Measures every item, not just the current one, so the field keeps its width as the choice
// changes. A widest item of 80 gives 6 + 80 + 10 + 14 + 8 = 118; an empty list gives 38.
QSize PopUpPicker::sizeHint() const {
    const QFontMetricsF fm(font());
    qreal widest = 0;
    for (int i = 0; i < count(); ++i) widest = std::max(widest, fm.horizontalAdvance(itemText(i)));
    return {int(std::ceil(padLeft + widest + chevronGap + chevronSize + padRight)),
            int(std::ceil(fm.height() + 2 * padVertical))};
}

void PopUpPicker::showPopup() {
    // The list is a window of its own: it takes the theme's colours and the field's font only
    // from here, as it opens.
    QWidget* list = view()->window();
    list->setPalette(themePalette());
    view()->setPalette(themePalette());
    view()->setFont(font());
    QComboBox::showPopup();
}

// The base paintEvent is not called, so the style's own frame and arrow are not drawn and
// everything visible must be painted here.
void PopUpPicker::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF box(rect());
    p.fillPath(Theme::roundedRect(box, radius), Theme::surface());
    p.setPen(QPen(hasFocus() ? Theme::signal() : Theme::line(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(Theme::hairline(box, radius));

    // Placed from the right edge: in a field 118 wide the chevron starts at 118 - 8 - 14 = 96.
    const QRectF mark(box.right() - padRight - chevronSize, box.center().y() - chevronSize / 2, chevronSize, chevronSize);
    Symbols::draw(p, mark, chevron, chevronSize, Theme::muted());
    p.setFont(font());
    p.setPen(isEnabled() ? Theme::text() : Theme::muted());
    // What is left for the text: with the chevron at 96 it is 96 - 10 - 6 = 80, the same 80 that
    // sizeHint allowed for. A narrower field elides the text at its end.
    const QRectF text(box.left() + padLeft, box.top(), mark.left() - chevronGap - box.left() - padLeft, box.height());
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetricsF(font()).elidedText(currentText(), Qt::ElideRight, text.width()));
}

}  // namespace norvale
