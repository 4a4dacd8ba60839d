#pragma once
// The "Permissions" page and the two views it is built from. On Linux "Screen Recording" means the
// X display can be opened and read, and "Accessibility" means the X server offers XTest for input;
// each row says so, shows whether it holds, and offers the help that explains how to grant it.
// The screen-recording help (full here, compact in onboarding) appears once the user has asked for
// it while it is still missing. The model refreshes the flags on each permission poll; the page
// follows, its card cross-fading to the new state on the theme's spring.
//
// Main thread only. Owned by their parents; the page and the help hold the model.
#include <functional>
#include <memory>

#include <QWidget>

#include "app/AppModel.hpp"

class QAbstractButton;
class QVBoxLayout;

namespace norvale {

class PermissionRow : public QWidget {
public:
    PermissionRow(const QString& symbol, const QString& title, const QString& detail, bool granted,
                  std::function<void()> action, QWidget* parent = nullptr);
    // The button that asks for the permission; absent while it is granted.
    QAbstractButton* button() const { return button_; }

private:
    QAbstractButton* button_ = nullptr;
};

class ScreenRecordingHelp : public QWidget {
public:
    ScreenRecordingHelp(std::shared_ptr<AppModel> model, bool compact, QWidget* parent = nullptr);
};

class PermissionsPage : public QWidget {
public:
    explicit PermissionsPage(std::shared_ptr<AppModel> model, QWidget* parent = nullptr);
    ~PermissionsPage() override;

    PermissionRow* screenRow() const { return screen_; }
    PermissionRow* inputRow() const { return input_; }
    ScreenRecordingHelp* help() const { return help_; }

private:
    void rebuild();

    std::shared_ptr<AppModel> model_;
    std::shared_ptr<AppModel::Observer> observation_;
    QVBoxLayout* page_ = nullptr;
    QWidget* card_ = nullptr;
    PermissionRow* screen_ = nullptr;
    PermissionRow* input_ = nullptr;
    ScreenRecordingHelp* help_ = nullptr;
};

}  // namespace norvale
