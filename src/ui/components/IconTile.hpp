#pragma once
// A symbol on a soft square: the symbol at 0.45 × size in its tint, centred on a rounded square
// (radius 0.3 × size) of the tint at 12 %.
//
// Main thread only. Owned by its parent widget.
#include <QWidget>

#include "ui/theme/Theme.hpp"

namespace norvale {

class IconTile : public QWidget {
public:
    IconTile(const QString& symbol, ThemedColor tint, qreal size, QWidget* parent = nullptr);

    qreal symbolSize() const { return 0.45 * size_; }
    qreal cornerRadius() const { return 0.3 * size_; }
    void setSymbol(const QString& symbol);
    void setTint(ThemedColor tint);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    ThemedColor tint_;
    qreal size_;
};

}  // namespace norvale
