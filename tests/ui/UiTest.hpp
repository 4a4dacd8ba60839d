#pragma once
// What the view tests share: the off-screen application and the folder the images go to, where a
// person can open them after a run (build/<config>/ui-images).
#include <QAnimationDriver>
#include <QApplication>
#include <QImage>
#include <QString>
#include <gtest/gtest.h>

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

// Animation time set by hand: while one lives, every Qt animation advances only when the test says.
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

// Makes the application before any test of the program runs.
class UiEnvironment : public ::testing::Environment {
public:
    void SetUp() override { RenderHarness::application(); }
};

inline const auto* uiEnvironment = ::testing::AddGlobalTestEnvironment(new UiEnvironment);

}  // namespace norvale::test
