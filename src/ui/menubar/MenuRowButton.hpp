#pragma once
// A full-width row of a menu-like column that acts as a button: its content on a Theme.surface2
// rounded rectangle while the pointer is over it or it is held (HoverButton), on nothing otherwise. No animation,
// no font of its own; the whole rectangle takes the click.
//
// Main thread only. Owned by its parent widget.
#include "ui/components/HoverButton.hpp"

class QHBoxLayout;

namespace norvale {

class MenuRowButton : public HoverButton {
public:
    MenuRowButton(int height, QWidget* parent = nullptr);
    // Where the row's content goes: 8 pt in from the leading and trailing edges.
    QHBoxLayout* content() const { return content_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* content_;
};

}  // namespace norvale
