#pragma once
// The card behind grouped content: a rounded rectangle (radius 20) in its fill, a 1-pt hairline in
// Theme.line inside its edge, and two soft shadows below it (black 4 % blurred 1 pt down 1 pt, black
// 5 % blurred 12 pt down 6 pt). The content sits `padding` in from every edge.
//
// Main thread only. Owned by its parent widget like any widget; the content becomes its child.
#include <QWidget>

#include "ui/theme/Theme.hpp"

class QVBoxLayout;

namespace norvale {

class Overhang;

struct CardBackground {
    qreal padding = 0;
    ThemedColor fill = ThemeColor::surface;

    static constexpr qreal radius = 20;
    static std::vector<Shadow> shadows();
};

class Card : public QWidget {
public:
    explicit Card(CardBackground style, QWidget* parent = nullptr);
    // The card around `content`, as views write it: card(content, 20, ThemeColor::surface).
    static Card* card(QWidget* content, qreal padding, ThemedColor fill, QWidget* parent = nullptr);

    // Where the content goes; its margins are the padding.
    QVBoxLayout* contentLayout() const { return layout_; }
    const CardBackground& background() const { return style_; }
    QPainterPath shape() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CardBackground style_;
    QVBoxLayout* layout_;
    Overhang* shadow_;
};

}  // namespace norvale
