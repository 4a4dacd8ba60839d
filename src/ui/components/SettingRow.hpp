#pragma once
// One settings row, a TileRow: an IconTile (34 pt) of the row's symbol and tint; beside it, 14 pt
// apart, the title at 13.5 pt semibold and an optional detail at 12 pt in Theme.muted that wraps; at
// the end the caller's control, at least 12 pt from the text. 4 pt above and below.
//
// Main thread only. Owned by its parent widget; the trailing control becomes its child.
#include <optional>

#include "ui/theme/Theme.hpp"
#include "ui/components/TileRow.hpp"

namespace norvale {

class ThemedLabel;

class SettingRow : public TileRow {
public:
    SettingRow(const QString& icon, const QString& title, std::optional<QString> detail, ThemedColor tint,
               QWidget* trailing, QWidget* parent = nullptr);

    ThemedLabel* titleLabel() const { return title_; }
    ThemedLabel* detailLabel() const { return detail_; }
    QWidget* trailing() const { return trailing_; }

    static constexpr int minimumGap = 12;

private:
    ThemedLabel* title_;
    ThemedLabel* detail_ = nullptr;
    QWidget* trailing_;
};

}  // namespace norvale
