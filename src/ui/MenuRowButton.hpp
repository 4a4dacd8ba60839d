#pragma once
// A full-width row of a menu-like column that acts as a button: its content on a Theme.surface2
// rounded rectangle while the pointer is over it or it is held, on nothing otherwise. No animation,
// no font of its own; the whole rectangle takes the click.
//
// Main thread only. Owned by its parent widget.
#include <QAbstractButton>

class QHBoxLayout;

namespace norvale {

class MenuRowButton : public QAbstractButton {
public:
    MenuRowButton(int height, QWidget* parent = nullptr);
    // Where the row's content goes: 8 pt in from the leading and trailing edges.
    QHBoxLayout* content() const { return content_; }
    bool hovered() const { return hover_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QHBoxLayout* content_;
    bool hover_ = false;
};

}  // namespace norvale
