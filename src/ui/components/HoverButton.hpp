#pragma once
// A button that knows whether the pointer is over it, for a face that lights up under the pointer:
// hovered() from the moment the pointer enters until it leaves or the button hides. A button whose
// click closed its popup never sees the pointer leave; shown again, it starts without the highlight
// until the pointer enters. Each change repaints the button.
//
// Main thread only. Owned by its parent widget.
#include <QAbstractButton>

namespace norvale {

class HoverButton : public QAbstractButton {
public:
    explicit HoverButton(QWidget* parent = nullptr) : QAbstractButton(parent) {}
    bool hovered() const { return hover_; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool hover_ = false;
};

}  // namespace norvale
