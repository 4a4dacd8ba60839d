#pragma once
// What the view tests share: the off-screen application and the folder the images go to, where a
// person can open them after a run (build/<config>/ui-images).
#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QString>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

#include "ui/ManualAnimationClock.hpp"
#include "ui/RenderHarness.hpp"
#include "ui/SpringTransition.hpp"

namespace norvale::test {

inline QString imagePath(const QString& name) {
    return QStringLiteral(NORVALE_BINARY_DIR "/ui-images/") + name + QStringLiteral(".png");
}

inline void saveImage(const QImage& image, const QString& name) {
    ASSERT_TRUE(RenderHarness::writePNG(image, imagePath(name))) << name.toStdString();
}

inline QString appearanceName(Appearance appearance) {
    return appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
}

// Shows `widget` at `size` as on screen (so its changes animate) without a window appearing anywhere.
inline void showOffScreen(QWidget& widget, QSize size) {
    widget.setAttribute(Qt::WA_DontShowOnScreen);
    widget.resize(size);
    widget.show();
    QCoreApplication::processEvents();
}

// How many cross-fades are running over parts of `widget`.
inline int runningCrossFades(const QWidget& widget) {
    int n = 0;
    for (QWidget* w : widget.findChildren<QWidget*>()) n += dynamic_cast<CrossFade*>(w) && w->isVisible();
    return n;
}

// Turns the event loop until `done` holds or a generous limit passes; whether it holds at the end.
inline bool runEventsUntil(const std::function<bool()>& done, int limitMs = 10000) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done()) loop.quit();
    });
    poll.start(2);
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// Makes the application before any test of the program runs.
class UiEnvironment : public ::testing::Environment {
public:
    void SetUp() override { RenderHarness::application(); }
};

inline const auto* uiEnvironment = ::testing::AddGlobalTestEnvironment(new UiEnvironment);

}  // namespace norvale::test
