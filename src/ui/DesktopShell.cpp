/*
 * Puts the approval panels, the edge glow and the windows behind one object and forwards each call
 * to the part that does the work. The window coordinator receives callbacks that build the
 * onboarding and support views when it asks for them.
 */
#include "ui/DesktopShell.hpp"

#include "app/AppModel.hpp"
#include "ui/OnboardingView.hpp"
#include "ui/SupportView.hpp"

namespace norvale {

namespace {

WindowCoordinator::Content shellContent(const std::shared_ptr<AppModel>& model, std::shared_ptr<SupportSending> support,
                                        std::function<void()> checkForUpdates) {
    // The onboarding callback holds the model weakly, so keeping the content does not keep the
    // model alive. Once the model is gone, the view is handed a null pointer.
    std::weak_ptr<AppModel> weak = model;
    WindowCoordinator::Content content;
    content.checkForUpdates = std::move(checkForUpdates);
    content.onboarding = [weak](std::function<void()> done) -> QWidget* {
        return new OnboardingView(weak.lock(), OnboardingView::Step::welcome, std::move(done));
    };
    // Unlike the model, the support sender is shared and lives at least as long as this callback.
    content.support = [support](std::function<void()> done) -> QWidget* {
        return new SupportView(support, std::move(done));
    };
    return content;
}

}  // namespace

// GlowController calls its surfaces while it is being constructed, so glowSurfaces_ has to be
// declared before glow_ in the class.
DesktopShell::DesktopShell(const std::shared_ptr<AppModel>& model, MainQueue& mainQueue,
                           std::filesystem::path geometryFile, std::shared_ptr<SupportSending> support,
                           std::function<void()> checkForUpdates)
    : approvals_(panelFactory_, sound_, mainQueue),
      glow_(glowSurfaces_, mainQueue),
      windows_(model, std::move(geometryFile), shellContent(model, std::move(support), std::move(checkForUpdates))) {}

DesktopShell::~DesktopShell() = default;

void DesktopShell::syncApprovals(const std::vector<ApprovalRequest>& pending) { approvals_.sync(pending); }

void DesktopShell::onApprovalDecision(std::function<void(const ApprovalRequest&, bool)> decide) {
    // Replaces the callback set before; there is one at a time.
    approvals_.onDecision = std::move(decide);
}

void DesktopShell::setGlowVisible(bool visible) { glow_.setVisible(visible); }

void DesktopShell::showMain() { windows_.showMain(); }

void DesktopShell::showSupport() { windows_.showSupport(); }

void DesktopShell::showOnboarding(std::function<void()> onFinish) { windows_.showOnboarding(std::move(onFinish)); }

void DesktopShell::closeOnboarding() {
    // Without an onboarding window this does nothing.
    if (QWidget* window = windows_.onboardingWindow()) {
        window->close();
        // Later: the finish action that asks for this runs inside the window's own button.
        window->deleteLater();
    }
}

}  // namespace norvale
