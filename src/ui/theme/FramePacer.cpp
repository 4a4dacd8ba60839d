#include "ui/theme/FramePacer.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "ui/theme/ManualAnimationClock.hpp"

namespace norvale {

namespace {

struct Animation {
    QPointer<QWidget> widget;
    std::function<QRegion()> moved;
    // Repainted at the frames this divides.
    long every;
};

std::vector<Animation>& animations() {
    static std::vector<Animation> list;
    return list;
}

// The last frame repainted.
long lastFrame = LONG_MIN;

double monotonicSeconds() {
    static QElapsedTimer monotonic;
    if (!monotonic.isValid()) monotonic.start();
    return monotonic.nsecsElapsed() / 1e9;
}

QPointer<QTimer>& timerSlot() {
    static QPointer<QTimer> timer;
    return timer;
}

// Made on first use and owned by the application, so that it goes before the application does.
QTimer& frames() {
    QPointer<QTimer>& timer = timerSlot();
    if (!timer) {
        timer = new QTimer(QCoreApplication::instance());
        timer->setTimerType(Qt::PreciseTimer);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, &FramePacer::tick);
    }
    return *timer;
}

// Sets the timer for the grid's next frame after the nearest one: a tick a little early or late
// still lands on the frame it was meant for. A hand-set clock moves only when told: then it ticks
// at the rate.
void schedule() {
    if (animations().empty()) {
        frames().stop();
        return;
    }
    constexpr double rate = FramePacer::framesPerSecond;
    int delay = int(1000 / rate);
    if (!ManualAnimationClock::current()) {
        const double now = monotonicSeconds();
        const double next = (std::round(now * rate) + 1) / rate;
        delay = std::max(1, int(std::ceil((next - now) * 1000)));
    }
    frames().start(delay);
}

}  // namespace

double FramePacer::seconds() {
    if (const ManualAnimationClock* manual = ManualAnimationClock::current()) return manual->elapsed() / 1000.0;
    return monotonicSeconds();
}

long FramePacer::frameNumber() { return std::lround(seconds() * framesPerSecond); }

void FramePacer::tick() {
    auto& list = animations();
    std::erase_if(list, [](const Animation& a) { return !a.widget; });
    const long frame = frameNumber();
    if (frame != lastFrame) {
        lastFrame = frame;
        // A repaint may stop an animation: the list is walked over a copy.
        for (const Animation& a : std::vector<Animation>(list))
            if (a.widget && frame % a.every == 0) a.widget->update(a.moved());
    }
    schedule();
}

void FramePacer::animate(QWidget* widget, std::function<QRegion()> moved, int rate) {
    if (!widget) return;
    stop(widget);
    animations().push_back({widget, std::move(moved), std::max(1, framesPerSecond / std::clamp(rate, 1, framesPerSecond))});
    if (!frames().isActive()) schedule();
}

void FramePacer::stop(QWidget* widget) {
    std::erase_if(animations(), [widget](const Animation& a) { return a.widget == widget; });
    if (animations().empty() && timerSlot()) timerSlot()->stop();
}

bool FramePacer::animating(const QWidget* widget) {
    const auto& list = animations();
    return std::any_of(list.begin(), list.end(), [widget](const Animation& a) { return a.widget == widget; });
}

bool FramePacer::running() { return timerSlot() && timerSlot()->isActive(); }

}  // namespace norvale
