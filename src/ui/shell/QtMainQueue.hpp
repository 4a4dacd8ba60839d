#pragma once
// The main queue of the GUI: Qt's event loop. Work posted from any thread runs on the thread that
// made the queue (the application's main thread), in posting order; delayed work rides a timer.
// The queue owns what is posted to it: work that has not run when the queue goes is dropped with it,
// so whatever that work holds (windows, widgets) is released while the QApplication still exists,
// never by Qt's own teardown after it.
//
// Made on the main thread after the QApplication and destroyed before it.
#include <QObject>
#include <memory>

#include "kit/MainQueue.hpp"

namespace norvale {

class QtMainQueue final : public MainQueue {
public:
    QtMainQueue();
    ~QtMainQueue() override;
    QtMainQueue(const QtMainQueue&) = delete;
    QtMainQueue& operator=(const QtMainQueue&) = delete;

    void post(std::function<void()> work) override;
    ScheduledWorkHandle postAfter(Duration delay, std::function<void()> work) override;
    bool isCurrent() const override;
    DescriptorWatchHandle watchReadable(int fd, std::function<void()> readable) override;

private:
    // Receives the posted calls and parents the timers of delayed work and the descriptors' notifiers:
    // deleting it drops them all.
    std::unique_ptr<QObject> context_;
};

}  // namespace norvale
