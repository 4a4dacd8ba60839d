/*
 * Lays out a settings line from left to right: icon tile, a text column with a title and an
 * optional detail, then an optional trailing control.
 */
#include "ui/SettingRow.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/Fonts.hpp"
#include "ui/IconTile.hpp"
#include "ui/ThemedLabel.hpp"

namespace norvale {

SettingRow::SettingRow(const QString& icon, const QString& title, std::optional<QString> detail, ThemedColor tint,
                       QWidget* trailing, QWidget* parent)
    : QWidget(parent), trailing_(trailing) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(0);
    tile_ = new IconTile(icon, tint, 34, this);
    row->addWidget(tile_, 0, Qt::AlignVCenter);
    row->addSpacing(14);

    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->setContentsMargins(0, 0, 0, 0);
    title_ = new ThemedLabel(title, Fonts::system(13.5, QFont::DemiBold), ThemeColor::text, this);
    text->addWidget(title_);
    if (detail) {
        detail_ = new ThemedLabel(*detail, Fonts::system(12), ThemeColor::muted, this);
        detail_->setWordWrap(true);
        text->addWidget(detail_);
    }
    // The stretch of 1 gives the text column the spare width, which pushes the trailing control to
    // the far edge.
    row->addLayout(text, 1);
    // The flexible space: never under 12 pt, however narrow the row.
    row->addSpacing(minimumGap);
    // Adding the control to the layout makes this row its parent, so it is deleted with the row.
    if (trailing_) row->addWidget(trailing_, 0, Qt::AlignVCenter);
}

}  // namespace norvale
