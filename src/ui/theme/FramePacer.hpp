#pragma once
// The clock and the frames of the slow, endless animations (the status dot's halo, the hero's
// rings). Qt's animations tick at the display's rate, 60 times a second, for as long as any runs;
// these move by about a pixel between two frames at 30 a second, and every repaint of a window
// costs a pass of painting and a flush to the display however small it is. So they read their time
// from this clock when they paint, and the pacer repaints what each of them says has moved, all in
// one pass, 30 times a second, only while one runs.
//
// The time is that of the animation clock set by hand while one lives (pictures and tests, see
// ManualAnimationClock), so a picture taken a given time after showing is the same on every run,
// and the monotonic clock otherwise.
//
// Main thread only.
#include <QRegion>
#include <functional>

class QWidget;

namespace norvale {

class FramePacer {
public:
    static constexpr int framesPerSecond = 30;

    // Seconds on the animation clock.
    static double seconds();

    // Until stop() (or its end), `widget` has `moved()` (its own coordinates) repainted at every frame.
    static void animate(QWidget* widget, std::function<QRegion()> moved);
    static void stop(QWidget* widget);
    static bool animating(const QWidget* widget);
};

}  // namespace norvale
