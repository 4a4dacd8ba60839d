#pragma once
// The two views the permissions page is built from, which the first-run guide shows too: a
// permission's row (its symbol, whether it holds, the button that asks for it) and the help that
// explains how to grant screen recording on Linux (full on the page, compact in the guide).
//
// Main thread only. Owned by their parents; the help holds the model.
#include <functional>
#include <memory>

#include <QWidget>

#include "app/AppModel.hpp"
#include "ui/components/TileRow.hpp"
#include "ui/theme/Theme.hpp"

class QAbstractButton;

namespace norvale {

// A row of the permissions card: the symbol's tile, the title with its badge (if any) and the
// detail; the caller adds the trailing control. The page's local-network row is one too.
class PermissionTileRow : public TileRow {
public:
    PermissionTileRow(const QString& symbol, ThemedColor tint, const QString& title, QWidget* badge,
                      const QString& detail, QWidget* parent = nullptr);
};

// A permission's row: whether it holds, and the button that asks for it while it does not.
class PermissionRow : public PermissionTileRow {
public:
    PermissionRow(const QString& symbol, const QString& title, const QString& detail, bool granted,
                  std::function<void()> action, QWidget* parent = nullptr);
    // The button that asks for the permission; absent while it is granted.
    QAbstractButton* button() const { return button_; }

private:
    QAbstractButton* button_ = nullptr;
};

class ScreenRecordingHelp : public QWidget {
public:
    ScreenRecordingHelp(std::shared_ptr<AppModel> model, bool compact, QWidget* parent = nullptr);
};

}  // namespace norvale
