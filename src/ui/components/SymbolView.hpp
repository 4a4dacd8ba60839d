#pragma once
// One symbol of the symbol table on its own, at a pixel size and in a tint resolved at every paint
// (so a theme colour follows the appearance). It takes the symbol's square and no more.
//
// Main thread only. Owned by its parent widget.
#include <QWidget>

#include "ui/theme/Theme.hpp"

namespace norvale {

class SymbolView : public QWidget {
public:
    SymbolView(const QString& symbol, qreal pixelSize, ThemedColor tint, QWidget* parent = nullptr);
    void setSymbol(const QString& symbol);
    const QString& symbol() const { return symbol_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    qreal pixelSize_;
    ThemedColor tint_;
};

}  // namespace norvale
