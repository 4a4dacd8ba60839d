#include "ui/shell/DesktopShell.hpp"

#include <QApplication>
#include <QKeyEvent>

#include "app/AppModel.hpp"
#include "ui/onboarding/OnboardingView.hpp"
#include "ui/components/ShellActions.hpp"
#include "ui/support/SupportView.hpp"

namespace norvale {

namespace {

WindowCoordinator::Content shellContent(const std::shared_ptr<AppModel>& model, std::shared_ptr<SupportSending> support) {
    std::weak_ptr<AppModel> weak = model;
    WindowCoordinator::Content content;
    content.onboarding = [weak](std::function<void()> done) -> QWidget* {
        return new OnboardingView(weak.lock(), OnboardingView::Step::welcome, std::move(done));
    };
    content.support = [support](std::function<void()> done) -> QWidget* {
        return new SupportView(support, std::move(done));
    };
    return content;
}

}  // namespace

// Watches every event of the application: a Ctrl+Q that no window took as its own shortcut (the
// tray panel has one) is the application's Quit, and so is closing the main window when no tray
// is left to reopen it from, since the host would otherwise live on unseen.
class DesktopShell::QuitGestures final : public QObject {
public:
    QuitGestures(const WindowCoordinator& windows, std::function<bool()> trayPresent)
        : windows_(windows), trayPresent_(std::move(trayPresent)) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Ctrl+Q itself, whatever key bindings the platform theme has (some have no Quit at all).
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->keyCombination() == (Qt::CTRL | Qt::Key_Q)) {
            requestOrderlyQuit();
            return true;
        }
        if (event->type() == QEvent::Close && watched == windows_.mainWindow() && !(trayPresent_ && trayPresent_()))
            requestOrderlyQuit();
        return false;
    }

private:
    const WindowCoordinator& windows_;
    std::function<bool()> trayPresent_;
};

DesktopShell::DesktopShell(const std::shared_ptr<AppModel>& model, MainQueue& mainQueue,
                           std::filesystem::path geometryFile, std::shared_ptr<SupportSending> support,
                           std::function<bool()> trayPresent)
    : approvals_(panelFactory_, sound_, mainQueue),
      glow_(glowSurfaces_, mainQueue),
      windows_(model, std::move(geometryFile), shellContent(model, std::move(support))),
      quitGestures_(std::make_unique<QuitGestures>(windows_, std::move(trayPresent))) {}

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
