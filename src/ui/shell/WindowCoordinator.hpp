#pragma once
// Makes and shows the host's three windows: the main window (made on the first showMain(), then
// reused; its geometry written to a small settings file each time it is hidden or closed and when
// the coordinator goes, and put back when it is made again in a later run), the onboarding window
// (made anew for every showOnboarding(); a new one closes the one it replaces) and the support
// window (made once, then reused, opened each time at the size its form asks for). Closing a window
// only hides it, and closing every window leaves the host running: the coordinator turns off Qt's
// quit-on-last-close.
// Every show, of a new window or one made before, brings it forward the same way: out of the
// minimized state, raised and active.
//
// Main thread only. Owned by the application; holds the model weakly and does nothing once it is
// gone. It owns the windows it made and destroys them with itself.
#include <filesystem>
#include <functional>
#include <memory>

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace norvale {

class AppModel;

class WindowCoordinator : public QObject {
public:
    static constexpr QSize mainSize{940, 680};
    static constexpr QSize mainMinimumSize{820, 600};
    static constexpr QSize onboardingSize{720, 540};
    static constexpr QSize supportSize{500, 560};

    // The views hosted by the onboarding and support windows, given their finish or close action.
    using ContentFactory = std::function<QWidget*(std::function<void()> done)>;
    struct Content {
        ContentFactory onboarding;
        ContentFactory support;
    };

    // `geometryFile` keeps the main window's frame between runs.
    WindowCoordinator(std::weak_ptr<AppModel> model, std::filesystem::path geometryFile, Content content = {},
                      QObject* parent = nullptr);
    ~WindowCoordinator() override;

    void showMain();
    void showOnboarding(std::function<void()> onFinish);
    void showSupport();

    QWidget* mainWindow() const { return main_; }
    QWidget* onboardingWindow() const { return onboarding_; }
    QWidget* supportWindow() const { return support_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeWindow(const QString& title, QSize size, QWidget* content);
    void saveGeometry() const;
    static void bringToFront(QWidget* window);

    std::weak_ptr<AppModel> model_;
    std::filesystem::path geometryFile_;
    Content content_;
    QPointer<QWidget> main_;
    QPointer<QWidget> onboarding_;
    QPointer<QWidget> support_;
    QPointer<QWidget> supportContent_;
};

}  // namespace norvale
