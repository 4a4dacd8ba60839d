/*
 * Fills a TileRow from its constructor: the tile and the spacing go to the base class, then the
 * title, the detail and the control are added in that order.
 */
#include "ui/components/SettingRow.hpp"

#include "ui/theme/Fonts.hpp"
#include "ui/components/IconTile.hpp"
#include "ui/components/ThemedLabel.hpp"

namespace norvale {

SettingRow::SettingRow(const QString& icon, const QString& title, std::optional<QString> detail, ThemedColor tint,
                       QWidget* trailing, QWidget* parent)
    : TileRow(new IconTile(icon, tint, 34),
              {.margins = {0, 4, 0, 4}, .afterTile = 14, .betweenLines = 2, .beforeControls = minimumGap,
               .alignment = Qt::AlignVCenter},
              parent),
      trailing_(trailing) {
    title_ = new ThemedLabel(title, Fonts::system(13.5, QFont::DemiBold), ThemeColor::text, this);
    addLine(title_);
    // Without a detail the row has one line and detailLabel() answers null.
    if (detail) {
        detail_ = new ThemedLabel(*detail, Fonts::system(12), ThemeColor::muted, this);
        detail_->setWordWrap(true);
        addLine(detail_);
    }
    // A null control is allowed and leaves the row with its text alone.
    if (trailing_) addControl(trailing_);
}

}  // namespace norvale
