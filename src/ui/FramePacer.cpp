/*
 * Collects repaint requests in one list and issues them together when a shared single-shot timer
 * fires. A request joins its widget's entry and starts the timer if it is idle, so nothing ticks
 * while nobody asks.
 */
#include "ui/FramePacer.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <utility>
#include <vector>

namespace norvale {

namespace {

struct Pending {
    // Turns null when the widget is deleted, and the timeout then skips the entry.
    QPointer<QWidget> widget;
    QRegion region;
};

std::vector<Pending>& pending() {
    static std::vector<Pending> list;
    return list;
}

// Made on first use and owned by the application, so that it goes before the application does.
QTimer& frames() {
    static QPointer<QTimer> timer;
    if (!timer) {
        timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(1000 / FramePacer::framesPerSecond);
        QObject::connect(timer, &QTimer::timeout, [] {
            // The list is emptied first, so a request made during the loop goes to the next frame.
            auto due = std::exchange(pending(), {});
            for (auto& [widget, region] : due)
                if (widget) widget->update(region);
        });
    }
    return *timer;
}

}  // namespace

void FramePacer::update(QWidget* widget, const QRegion& region) {
    if (!widget || region.isEmpty()) return;
    auto& list = pending();
    auto it = std::find_if(list.begin(), list.end(), [widget](const Pending& p) { return p.widget == widget; });
    if (it != list.end())
        it->region += region;
    else
        list.push_back({widget, region});
    QTimer& timer = frames();
    // Restarting a running timer would put the frame off with each request.
    if (!timer.isActive()) timer.start();
}

void FramePacer::update(QWidget* widget) {
    if (widget) update(widget, widget->rect());
}

}  // namespace norvale
