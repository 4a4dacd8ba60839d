#include "ui/DesktopShell.hpp"

#include "app/AppModel.hpp"
#include "ui/ShellContent.hpp"

namespace norvale {

namespace {

WindowCoordinator::Content shellContent(const std::shared_ptr<AppModel>& model) {
    std::weak_ptr<AppModel> weak = model;
    WindowCoordinator::Content content;
    content.onboarding = [weak](std::function<void()> done) {
        return ShellContent::onboarding(weak.lock(), std::move(done));
    };
    content.support = [](std::function<void()> done) { return ShellContent::support(std::move(done)); };
    return content;
}

}  // namespace

DesktopShell::DesktopShell(const std::shared_ptr<AppModel>& model, MainQueue& mainQueue,
                           std::filesystem::path geometryFile)
    : approvals_(panelFactory_, sound_, mainQueue),
      glow_(glowSurfaces_, mainQueue),
      windows_(model, std::move(geometryFile), shellContent(model)) {}

DesktopShell::~DesktopShell() = default;

void DesktopShell::syncApprovals(const std::vector<ApprovalRequest>& pending) { approvals_.sync(pending); }

void DesktopShell::onApprovalDecision(std::function<void(const ApprovalRequest&, bool)> decide) {
    approvals_.onDecision = std::move(decide);
}

void DesktopShell::setGlowVisible(bool visible) { glow_.setVisible(visible); }

void DesktopShell::showMain() { windows_.showMain(); }

void DesktopShell::showSupport() { windows_.showSupport(); }

void DesktopShell::showOnboarding(std::function<void()> onFinish) { windows_.showOnboarding(std::move(onFinish)); }

void DesktopShell::closeOnboarding() {
    if (QWidget* window = windows_.onboardingWindow()) {
        window->close();
        // Later: the finish action that asks for this runs inside the window's own button.
        window->deleteLater();
    }
}

}  // namespace norvale
