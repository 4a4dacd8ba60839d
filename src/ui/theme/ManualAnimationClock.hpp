#pragma once
// Animation time set by hand: while one lives, every Qt animation of the process, and every
// animation on the frame pacer, advances only when its owner says, so an image drawn "0.25 s after
// showing" is the same on every run and every machine. The snapshot renderer and the view tests
// drive animations with it.
//
// Main thread only; one at a time (it installs itself as the application's animation driver).
#include <QAbstractAnimation>
#include <QAnimationDriver>
#include <QCoreApplication>

namespace norvale {

class ManualAnimationClock : public QAnimationDriver {
public:
    ManualAnimationClock() {
        current_ = this;
        install();
        // Qt measures animation time on the wall clock whenever its driver is stopped, which it is
        // while no animation runs; an animation that starts then would carry the wall-clock time
        // until the driver starts into its first step. One endless animation keeps this driver
        // running from here on, and a first step at the current time leaves nothing to catch up.
        keepRunning_.start();
        settle();
        advance();
    }
    ~ManualAnimationClock() override {
        keepRunning_.stop();
        uninstall();
        current_ = nullptr;
    }
    // The one living now, if any (the frame pacer's animations read their time from it too).
    static const ManualAnimationClock* current() { return current_; }
    // Moves the clock forward by `ms` and lets every running animation catch up.
    void advanceBy(qint64 ms) {
        settle();
        advance();
        now_ += ms;
        advance();
    }
    qint64 elapsed() const override { return now_; }

private:
    class Endless : public QAbstractAnimation {
    public:
        int duration() const override { return -1; }

    protected:
        void updateCurrentTime(int) override {}
    };

    // Animations join the timer through two queued calls, one after the other: let them in first,
    // at the current time.
    static void settle() {
        for (int hop = 0; hop < 3; ++hop) QCoreApplication::processEvents();
    }

    inline static ManualAnimationClock* current_ = nullptr;
    qint64 now_ = 0;
    Endless keepRunning_;
};

}  // namespace norvale
