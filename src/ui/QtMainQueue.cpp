/*
 * Hands work to the context object's thread through queued calls, and delayed work through a timer
 * started on that thread. Without a living context, work is dropped.
 */
#include "ui/QtMainQueue.hpp"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <chrono>

namespace norvale {

QtMainQueue::QtMainQueue(QObject* context) : context_(context ? context : QCoreApplication::instance()) {}

void QtMainQueue::post(std::function<void()> work) {
    if (!context_) return;
    QMetaObject::invokeMethod(context_, std::move(work), Qt::QueuedConnection);
}

ScheduledWorkHandle QtMainQueue::postAfter(Duration delay, std::function<void()> work) {
    auto handle = std::make_shared<ScheduledWork>();
    if (!context_) return handle;
    // Rounded up, so a delay of 1.2 ms becomes 2 ms rather than 1.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay);
    auto start = [context = context_, ms, handle, work = std::move(work)]() mutable {
        // Cancellation is checked here and again when the timer fires, as the handle may be
        // cancelled during the hop or during the wait.
        if (!context || handle->isCancelled()) return;
        QTimer::singleShot(ms, context.data(), [handle, work = std::move(work)] {
            if (!handle->isCancelled()) work();
        });
    };
    // A QTimer starts on its context's thread: from elsewhere, hop there first.
    if (isCurrent()) {
        start();
    } else {
        QMetaObject::invokeMethod(context_, std::move(start), Qt::QueuedConnection);
    }
    return handle;
}

bool QtMainQueue::isCurrent() const { return context_ && QThread::currentThread() == context_->thread(); }

}  // namespace norvale
