#pragma once
// Animation time set by hand: while one lives, every Qt animation of the process advances only when
// its owner says, so an image drawn "0.25 s after showing" is the same image on every run and every
// machine. The snapshot renderer and the view tests drive animations with it.
//
// Main thread only; one at a time (it installs itself as the application's animation driver).
#include <QAnimationDriver>
#include <QCoreApplication>

namespace norvale {

class ManualAnimationClock : public QAnimationDriver {
public:
    ManualAnimationClock() { install(); }
    ~ManualAnimationClock() override { uninstall(); }
    // Moves the clock forward by `ms` and lets every running animation catch up.
    void advanceBy(qint64 ms) {
        // Animations join the timer through two queued calls, one after the other: let them in
        // first, at the current time.
        for (int hop = 0; hop < 3; ++hop) QCoreApplication::processEvents();
        advance();
        now_ += ms;
        advance();
    }
    qint64 elapsed() const override { return now_; }

private:
    qint64 now_ = 0;
};

}  // namespace norvale
