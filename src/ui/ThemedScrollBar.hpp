#pragma once
// A vertical scroll bar in the theme's colours: a thin muted capsule on the theme's background (the
// platform style would stay light in the dark appearance). The main window's page area and the
// texts of alerts that run past the screen use it.
//
// Main thread only. Owned by the scroll area it is set on.
#include <QScrollBar>

namespace norvale {

class ThemedScrollBar : public QScrollBar {
public:
    ThemedScrollBar() : QScrollBar(Qt::Vertical) {}
    QSize sizeHint() const override { return {10, QScrollBar::sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace norvale
