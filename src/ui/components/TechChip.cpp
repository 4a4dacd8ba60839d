#include "ui/components/TechChip.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "ui/components/ThemedLabel.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/theme/Theme.hpp"

namespace norvale {
namespace {

constexpr int kPadX = 8, kPadY = 4;
constexpr qreal kRadius = 10;

// The width a label's own text layout gives `text` on one line. It counts the overhang of a last
// glyph that reaches past its advance ("f", "t"), which QFontMetricsF::horizontalAdvance leaves
// out: a wrapping label given the advance alone breaks before the last word.
qreal laidOutWidth(const QFont& font, const QString& text) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    return line.naturalTextWidth();
}

}  // namespace

TechChip::TechChip(const QString& text, bool monospaced, QWidget* parent)
    : QWidget(parent),
      label_(new ThemedLabel(text,
                             monospaced ? Fonts::monospaced(11.5, QFont::Medium) : Fonts::system(11.5, QFont::Medium),
                             ThemeColor::text, this)) {
    // Selectable and copyable, one line, never markup; a value longer than the chip is cut where
    // the padding starts.
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label_->setFocusPolicy(Qt::ClickFocus);
    setText(text);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString TechChip::text() const { return label_->text(); }

void TechChip::setText(const QString& text) {
    label_->setText(text);
    updateGeometry();
}

QSize TechChip::sizeHint() const {
    const QFontMetricsF metrics(label_->font());
    // A chip that wraps keeps its sentence on one line wherever it has room for it.
    const qreal text = label_->wordWrap() ? laidOutWidth(label_->font(), label_->text())
                                          : metrics.horizontalAdvance(label_->text());
    return {int(std::ceil(text)) + 2 * kPadX, int(std::ceil(metrics.height())) + 2 * kPadY};
}

QSize TechChip::minimumSizeHint() const { return {2 * kPadX, sizeHint().height()}; }

void TechChip::setWraps(bool wraps) {
    label_->setWordWrap(wraps);
    QSizePolicy policy(QSizePolicy::Preferred, wraps ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    policy.setHeightForWidth(wraps);
    setSizePolicy(policy);
    updateGeometry();
}

bool TechChip::hasHeightForWidth() const { return label_->wordWrap(); }

int TechChip::heightForWidth(int width) const {
    if (!label_->wordWrap()) return sizeHint().height();
    return std::max(sizeHint().height(), label_->heightForWidth(std::max(1, width - 2 * kPadX)) + 2 * kPadY);
}

void TechChip::resizeEvent(QResizeEvent*) {
    label_->setGeometry(kPadX, kPadY, std::max(0, width() - 2 * kPadX), height() - 2 * kPadY);
}

void TechChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(Theme::roundedRect(QRectF(rect()), kRadius), Theme::surface2());
}

}  // namespace norvale
