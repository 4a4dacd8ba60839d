#include "ui/theme/FramePacer.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "ui/theme/ManualAnimationClock.hpp"

namespace norvale {

namespace {

struct Animation {
    QPointer<QWidget> widget;
    std::function<QRegion()> moved;
};

std::vector<Animation>& animations() {
    static std::vector<Animation> list;
    return list;
}

void frame();

// Made on first use and owned by the application, so that it goes before the application does.
QTimer& frames() {
    static QPointer<QTimer> timer;
    if (!timer) {
        timer = new QTimer(QCoreApplication::instance());
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(1000 / FramePacer::framesPerSecond);
        QObject::connect(timer, &QTimer::timeout, &frame);
    }
    return *timer;
}

void frame() {
    auto& list = animations();
    std::erase_if(list, [](const Animation& a) { return !a.widget; });
    // A repaint may stop an animation: the list is walked over a copy.
    for (const Animation& a : std::vector<Animation>(list))
        if (a.widget) a.widget->update(a.moved());
    if (list.empty()) frames().stop();
}

}  // namespace

double FramePacer::seconds() {
    if (const ManualAnimationClock* manual = ManualAnimationClock::current()) return manual->elapsed() / 1000.0;
    static QElapsedTimer monotonic;
    if (!monotonic.isValid()) monotonic.start();
    return monotonic.nsecsElapsed() / 1e9;
}

void FramePacer::animate(QWidget* widget, std::function<QRegion()> moved) {
    if (!widget) return;
    stop(widget);
    animations().push_back({widget, std::move(moved)});
    if (!frames().isActive()) frames().start();
}

void FramePacer::stop(QWidget* widget) {
    std::erase_if(animations(), [widget](const Animation& a) { return a.widget == widget; });
}

bool FramePacer::animating(const QWidget* widget) {
    const auto& list = animations();
    return std::any_of(list.begin(), list.end(), [widget](const Animation& a) { return a.widget == widget; });
}

}  // namespace norvale
