/*
 * Stacks one or two labels in a column without outer margins; everything is set up in the
 * constructor, and the labels belong to the widget.
 */
#include "ui/components/SectionTitle.hpp"

#include <QVBoxLayout>

#include "ui/theme/Fonts.hpp"
#include "ui/components/ThemedLabel.hpp"

namespace norvale {

SectionTitle::SectionTitle(const QString& title, std::optional<QString> subtitle, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    QFont titleFont = Fonts::system(22, QFont::Bold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.4);
    title_ = new ThemedLabel(title, titleFont, ThemeColor::text, this);
    layout->addWidget(title_);
    // Without a subtitle no second label is made: subtitle_ stays null, and callers of
    // subtitleLabel() have to allow for that.
    if (subtitle) {
        subtitle_ = new ThemedLabel(*subtitle, Fonts::system(13), ThemeColor::muted, this);
        subtitle_->setWordWrap(true);
        layout->addWidget(subtitle_);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

}  // namespace norvale
