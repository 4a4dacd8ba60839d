#pragma once
// A vertical scroll bar in the theme's colours: a thin muted capsule (the platform style would stay
// light in the dark appearance). The main window's page area and the texts of alerts that run past
// the screen use it.
//
// Main thread only. Owned by the scroll area it is set on.
#include <QScrollBar>

namespace norvale {

class ThemedScrollBar : public QScrollBar {
public:
    enum class Placement {
        // Beside the content, on the theme's background.
        beside,
        // Over the content's right margin, so that content that scrolls is as wide as content
        // that does not.
        overContent,
    };
    explicit ThemedScrollBar(Placement placement = Placement::beside);
    QSize sizeHint() const override { return {width, QScrollBar::sizeHint().height()}; }

    static constexpr int width = 10;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Placement placement_;
};

}  // namespace norvale
