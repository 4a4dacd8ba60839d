#pragma once
// The clock and the frames of the slow, endless animations (the status dot's halo, the hero's
// rings). Qt's animations tick at the display's rate, 60 times a second, for as long as any runs;
// these move by about a pixel between two frames at 30 a second, and every repaint of a window
// costs a pass of painting and a flush to the display however small it is. So they read their time
// from this clock when they paint, and the pacer repaints what each of them says has moved, all in
// one pass, at most 30 times a second, only while one runs.
//
// Frames fall on a grid of the clock, frame n at n / 30 s: an animation that draws the frame
// nearest its time (frameNumber()) shows each frame once, in turn, however the timer wavers, and
// may keep the pictures of its frames. An animation slower still repaints at a divisor of the rate
// (every second frame at 15 a second), on the frames of the grid that rate falls on.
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
    // The frame of the grid nearest the clock's time now.
    static long frameNumber();

    // Until stop() (or its end), `widget` has `moved()` (its own coordinates) repainted at every
    // frame of the grid its rate falls on. `rate` divides framesPerSecond.
    static void animate(QWidget* widget, std::function<QRegion()> moved, int rate = framesPerSecond);
    static void stop(QWidget* widget);
    static bool animating(const QWidget* widget);
    // Whether the pacer's timer runs (it does exactly while an animation does).
    static bool running();

    // Repaints, now, what moves at the frame the clock is on, as the timer does; nothing when that
    // frame was already repainted. Tests step frames with it under a hand-set clock.
    static void tick();
};

}  // namespace norvale
