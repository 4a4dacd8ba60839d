#pragma once
// What the view tests share: the off-screen application and the folder the images go to, where a
// person can open them after a run (build/<config>/ui-images).
#include <QApplication>
#include <QEventLoop>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QString>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "support/TestServers.hpp"

#include "ui/components/TechChip.hpp"
#include "ui/theme/ManualAnimationClock.hpp"
#include "ui/snapshots/RenderHarness.hpp"
#include "ui/theme/SpringTransition.hpp"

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

// The sizes every QR code the views draw must read at, in per cent of its 2× image: from a 1×
// screen to a magnified one.
inline constexpr int codeScales[] = {50, 75, 100, 150, 200};

// The scales of codeScales at which an independent reader (zbarimg), given the saved image `name`
// resized by ImageMagick as a screenshot tool would, does not find every one of `texts`. The resized
// copies stay beside the images, in scaled/.
inline std::vector<int> unreadableScales(const QString& name, const std::vector<std::string>& texts) {
    std::vector<int> missing;
    QDir().mkpath(imagePath(QStringLiteral("scaled/x")).section(u'/', 0, -2));
    for (int percent : codeScales) {
        std::string path = imagePath(name).toStdString();
        if (percent != 100) {
            const std::string scaled = imagePath(QStringLiteral("scaled/%1-%2").arg(name).arg(percent)).toStdString();
            EXPECT_EQ(runCommand({"convert", path, "-resize", std::to_string(percent) + "%", scaled}), 0) << scaled;
            path = scaled;
        }
        std::string out;
        runCommand({"zbarimg", "--quiet", "--nodbus", "--raw", "-Sbinary", path}, &out);
        for (const std::string& text : texts)
            if (out.find(text) == std::string::npos) {
                missing.push_back(percent);
                break;
            }
    }
    return missing;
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

// The visible widgets under `root` that its layout cut: each one that reaches past `right` (in
// root's coordinates), was given less width than its minimum, or wraps its text onto more lines
// than its height shows, named with its text when it has one. A chip wider than all the room its
// row has is cut by design: its value is left out.
inline std::vector<std::string> cutWidgets(const QWidget& root, int right) {
    std::vector<std::string> cut;
    for (const QWidget* w : root.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&root)) continue;
        const int reach = w->mapTo(&root, QPoint(w->width(), 0)).x();
        const auto* chip = dynamic_cast<const TechChip*>(w->parentWidget());
        const bool longChip = chip && chip->parentWidget() && chip->parentWidget()->width() < chip->sizeHint().width();
        const auto* label = dynamic_cast<const QLabel*>(w);
        const bool linesHidden = label && label->wordWrap() && label->heightForWidth(w->width()) > w->height();
        if (reach <= right && !linesHidden && (longChip || w->width() >= w->minimumSizeHint().width())) continue;
        cut.push_back(std::string(typeid(*w).name()) + (label ? " \"" + label->text().toStdString() + "\"" : "") +
                      ": " + std::to_string(w->width()) + " wide (needs " + std::to_string(w->minimumSizeHint().width()) +
                      "), reaching " + std::to_string(reach) + " of " + std::to_string(right));
    }
    return cut;
}

// Counts the events of one type that reach each object of the application while it lives.
class EventCounter : public QObject {
public:
    explicit EventCounter(QEvent::Type type) : type_(type) { QCoreApplication::instance()->installEventFilter(this); }
    ~EventCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    int operator[](const QObject* watched) const { return counts_.value(watched); }
    int total() const {
        int sum = 0;
        for (int n : counts_) sum += n;
        return sum;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == type_) ++counts_[watched];
        return false;
    }

private:
    QEvent::Type type_;
    QHash<const QObject*, int> counts_;
};

// Makes the application before any test of the program runs.
class UiEnvironment : public ::testing::Environment {
public:
    void SetUp() override { RenderHarness::application(); }
};

inline const auto* uiEnvironment = ::testing::AddGlobalTestEnvironment(new UiEnvironment);

}  // namespace norvale::test
