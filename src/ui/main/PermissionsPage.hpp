#pragma once
// The "Permissions" page. On Linux "Screen Recording" means the X display can be opened and read,
// and "Accessibility" means the X server offers XTest for input; each row (PermissionViews) says so,
// shows whether it holds, and offers the help that explains how to grant it. The screen-recording
// help appears once the user has asked for it while it is still missing. The model refreshes the
// flags on each permission poll; the page follows, its card cross-fading to the new state on the
// theme's spring.
//
// Main thread only. Owned by its parent; the page holds the model.
#include <memory>

#include <QWidget>

#include "app/AppModel.hpp"
#include "ui/components/PermissionViews.hpp"

class QVBoxLayout;

namespace norvale {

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
