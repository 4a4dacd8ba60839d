#pragma once
// A plain-text label in one of the theme's fonts and colours. The colour is resolved as it paints,
// so the label follows the appearance; text is never read as markup, since much of it comes from
// devices and the network.
//
// Main thread only. Owned by its parent widget.
#include <QLabel>

#include "ui/theme/Theme.hpp"

namespace norvale {

class ThemedLabel : public QLabel {
public:
    ThemedLabel(const QString& text, const QFont& font, ThemedColor color, QWidget* parent = nullptr);
    // A label whose text wraps onto as many lines as the width asks.
    static ThemedLabel* paragraph(const QString& text, const QFont& font, ThemedColor color, QWidget* parent);
    void setColor(ThemedColor color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemedColor color_;
};

}  // namespace norvale
