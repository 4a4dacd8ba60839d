#pragma once
// The main queue of the GUI: Qt's event loop. Work posted from any thread runs on the thread of the
// context object (the application's), in posting order; delayed work rides a single-shot timer.
// Owned by the application delegate, which creates it after the QApplication and before the
// services; it must outlive nothing of Qt's, as posted work dies with the context object.
#include <QPointer>
#include <QObject>

#include "kit/MainQueue.hpp"

namespace norvale {

class QtMainQueue final : public MainQueue {
public:
    // `context` is the object whose thread runs the work; the application object when null.
    explicit QtMainQueue(QObject* context = nullptr);

    void post(std::function<void()> work) override;
    ScheduledWorkHandle postAfter(Duration delay, std::function<void()> work) override;
    bool isCurrent() const override;

private:
    QPointer<QObject> context_;
};

}  // namespace norvale
