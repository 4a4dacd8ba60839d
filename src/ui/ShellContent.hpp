#pragma once
// The views the shell hosts but does not draw itself, each behind one factory: the menu-bar panel
// in the tray's popup, the onboarding flow and the support form in their windows. Until those views
// are built, each factory gives a plain stand-in with the same ways out (Open and Quit, Continue,
// Close), so the shell around them can be used and tested.
//
// Main thread only; what a factory returns is owned by the window it is put in.
#include <QWidget>
#include <functional>
#include <memory>

namespace norvale {

class AppModel;

namespace ShellContent {

QWidget* menuBarPanel(std::shared_ptr<AppModel> model, std::function<void()> onOpen);
QWidget* onboarding(std::shared_ptr<AppModel> model, std::function<void()> onFinish);
QWidget* support(std::function<void()> onClose);

}  // namespace ShellContent
}  // namespace norvale
