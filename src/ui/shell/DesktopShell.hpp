#pragma once
// The views the application delegate drives, on the Qt desktop: the approval panels (frameless
// tool windows stacked at the top right), the edge glow (one overlay per screen) and the windows
// of the WindowCoordinator, whose onboarding and support windows host the OnboardingView and the
// SupportView. It also gives the application its Quit gestures: Ctrl+Q in any of its windows and,
// while no tray holds the application, closing the main window both ask for the orderly stop.
//
// Main thread only. Made by the desktop application after the QApplication and kept until it
// quits; it holds the model weakly through the coordinator.
#include <filesystem>
#include <memory>

#include "app/DesktopViews.hpp"
#include "app/SupportClient.hpp"
#include "kit/MainQueue.hpp"
#include "linux/canberra/CanberraSoundPlayer.hpp"
#include "ui/approval/ApprovalPanels.hpp"
#include "ui/glow/GlowController.hpp"
#include "ui/menubar/MenuBarExtra.hpp"
#include "ui/approval/QtApprovalPanelFactory.hpp"
#include "ui/glow/QtGlowSurfaces.hpp"
#include "ui/shell/WindowCoordinator.hpp"

namespace norvale {

class AppModel;

class DesktopShell final : public DesktopViews {
public:
    // `geometryFile` keeps the main window's frame between runs; `support` sends the support form;
    // `trayPresent` tells, when the main window is closed, whether a tray still holds the application.
    DesktopShell(const std::shared_ptr<AppModel>& model, MainQueue& mainQueue, std::filesystem::path geometryFile,
                 std::shared_ptr<SupportSending> support,
                 std::function<bool()> trayPresent = MenuBarExtra::trayAvailable);
    ~DesktopShell() override;

    void syncApprovals(const std::vector<ApprovalRequest>& pending) override;
    void onApprovalDecision(std::function<void(const ApprovalRequest&, bool allow)> decide) override;
    void setGlowVisible(bool visible) override;
    void showMain() override;
    void showSupport() override;
    void showOnboarding(std::function<void()> onFinish) override;
    void closeOnboarding() override;

    WindowCoordinator& windows() { return windows_; }
    ApprovalPanels& approvals() { return approvals_; }

private:
    class QuitGestures;

    QtApprovalPanelFactory panelFactory_;
    CanberraSoundPlayer sound_;
    ApprovalPanels approvals_;
    QtGlowSurfaces glowSurfaces_;
    GlowController glow_;
    WindowCoordinator windows_;
    std::unique_ptr<QuitGestures> quitGestures_;
};

}  // namespace norvale
