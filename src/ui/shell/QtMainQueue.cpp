#include "ui/shell/QtMainQueue.hpp"

#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <chrono>

namespace norvale {

namespace {

class QtDescriptorWatch final : public DescriptorWatch {
public:
    QtDescriptorWatch(int fd, std::function<void()> readable, QObject* context)
        : notifier_(new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, context)) {
        QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [readable = std::move(readable)] {
            readable();
        });
    }
    ~QtDescriptorWatch() override {
        if (!notifier_) return;
        // It may be dropped from within its own call: off at once, deleted once that call is over.
        notifier_->setEnabled(false);
        notifier_->deleteLater();
    }

private:
    QPointer<QSocketNotifier> notifier_;
};

}  // namespace

QtMainQueue::QtMainQueue() : context_(std::make_unique<QObject>()) {}

QtMainQueue::~QtMainQueue() {
    // Deleting the context removes its posted calls and its timers, and with them the work they hold.
    // A queue let go on another thread hands that to the main thread, as a QObject must be deleted
    // on its own.
    if (!isCurrent()) context_.release()->deleteLater();
}

void QtMainQueue::post(std::function<void()> work) {
    QMetaObject::invokeMethod(context_.get(), std::move(work), Qt::QueuedConnection);
}

ScheduledWorkHandle QtMainQueue::postAfter(Duration delay, std::function<void()> work) {
    auto handle = std::make_shared<ScheduledWork>();
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay);
    auto start = [context = context_.get(), ms, handle, work = std::move(work)]() mutable {
        if (handle->isCancelled()) return;
        // A child of the context, so that it goes with the queue if it has not fired by then.
        auto* timer = new QTimer(context);
        timer->setSingleShot(true);
        // Never early: a coarse timer may fire up to 5 % before its time.
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, handle, work = std::move(work)] {
            timer->deleteLater();
            if (!handle->isCancelled()) work();
        });
        timer->start(ms);
    };
    // A timer starts on its context's thread: from elsewhere, hop there first.
    if (isCurrent()) {
        start();
    } else {
        QMetaObject::invokeMethod(context_.get(), std::move(start), Qt::QueuedConnection);
    }
    return handle;
}

DescriptorWatchHandle QtMainQueue::watchReadable(int fd, std::function<void()> readable) {
    return std::make_unique<QtDescriptorWatch>(fd, std::move(readable), context_.get());
}

bool QtMainQueue::isCurrent() const { return QThread::currentThread() == context_->thread(); }

}  // namespace norvale
