#pragma once
// Repaints of the slow animations (the status dot's halo, the hero's rings) gathered onto one
// timer at 30 frames a second. The animation clock ticks at the display's rate, but these grow by
// about a pixel between two frames at 30, and every repaint of a window costs a pass of painting
// and a flush to the display however small it is: asked on every tick, the pacer repaints each
// widget's gathered region once per frame, all in the same pass.
//
// Main thread only.
#include <QRegion>

class QWidget;

namespace norvale {

class FramePacer {
public:
    static constexpr int framesPerSecond = 30;

    // `widget` needs `region` (its own coordinates) repainted by the next frame.
    static void update(QWidget* widget, const QRegion& region);
    static void update(QWidget* widget);
};

}  // namespace norvale
