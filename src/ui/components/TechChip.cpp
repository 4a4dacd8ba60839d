#include "ui/components/TechChip.hpp"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QFontMetricsF>
#include <cmath>

#include "ui/theme/Fonts.hpp"
#include "ui/theme/Theme.hpp"

namespace norvale {
namespace {

constexpr int kPadX = 8, kPadY = 4;
// A line edit keeps this much room on each side of its text, even without a frame.
constexpr int kFieldMargin = 2;
constexpr qreal kRadius = 10;

}  // namespace

TechChip::TechChip(const QString& text, bool monospaced, QWidget* parent) : QWidget(parent), field_(new QLineEdit(this)) {
    // A read-only field without a frame: one line, selectable, copyable, never markup.
    field_->setReadOnly(true);
    field_->setFrame(false);
    field_->setFont(monospaced ? Fonts::monospaced(11.5, QFont::Medium) : Fonts::system(11.5, QFont::Medium));
    field_->setTextMargins(0, 0, 0, 0);
    field_->setContentsMargins(0, 0, 0, 0);
    field_->setFocusPolicy(Qt::ClickFocus);
    field_->setMinimumWidth(0);
    field_->setFixedHeight(int(std::ceil(QFontMetricsF(field_->font()).height())));
    field_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kPadX - kFieldMargin, kPadY, kPadX - kFieldMargin, kPadY);
    layout->addWidget(field_);
    setText(text);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString TechChip::text() const { return field_->text(); }

void TechChip::setText(const QString& text) {
    field_->setText(text);
    field_->setCursorPosition(0);  // the start of a long value stays in view
    updateGeometry();
}

QSize TechChip::sizeHint() const {
    const QFontMetricsF fm(field_->font());
    return {int(std::ceil(fm.horizontalAdvance(field_->text()))) + 2 * kFieldMargin + 1 + 2 * kPadX,
            int(std::ceil(fm.height())) + 2 * kPadY};
}

QSize TechChip::minimumSizeHint() const { return {2 * kPadX, sizeHint().height()}; }

void TechChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(Theme::roundedRect(QRectF(rect()), kRadius), Theme::surface2());
    // The field paints after us: keep its colours the theme's current ones.
    QPalette p = field_->palette();
    const QColor text = Theme::text();
    if (p.color(QPalette::Text) != text || p.color(QPalette::Base) != QColor(Qt::transparent)) {
        p.setColor(QPalette::Text, text);
        p.setColor(QPalette::Base, Qt::transparent);
        p.setColor(QPalette::Window, Qt::transparent);
        field_->setPalette(p);
    }
}

}  // namespace norvale
