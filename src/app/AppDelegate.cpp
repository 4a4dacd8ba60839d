#include "app/AppDelegate.hpp"

#include "app/AppModel.hpp"
#include "app/HeadlessHost.hpp"
#include "app/InUseHandler.hpp"
#include "app/SettingsFollower.hpp"
#include "kit/Log.hpp"

namespace norvale {

namespace {
const Logger log("app");
}

std::shared_ptr<AppDelegate> AppDelegate::make(Collaborators collaborators) {
    return std::shared_ptr<AppDelegate>(new AppDelegate(std::move(collaborators)));
}

AppDelegate::AppDelegate(Collaborators collaborators)
    : collaborators_(std::move(collaborators)),
      model_(AppModel::make(collaborators_.mainQueue, collaborators_.platform)) {
    if (!collaborators_.makeServices) {
        auto mainQueue = collaborators_.mainQueue;
        collaborators_.makeServices = [mainQueue](AppConfig config) {
            return AppServices::make(std::move(config), mainQueue);
        };
    }
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::finishLaunching(const AppConfig& config, DesktopViews& views) {
    if (AppConfig::isRunningTests()) return;
    views_ = &views;
    services_ = collaborators_.makeServices(HeadlessHost::applyStoredPortRule(config));
    model_->attach(services_);

    std::weak_ptr<AppDelegate> weak = weak_from_this();
    model_->openMainWindow = [weak](std::optional<AppModel::SidebarItem> page) {
        auto self = weak.lock();
        if (!self) return;
        if (page) self->model_->setSelection(*page);
        self->views_->showMain();
    };
    model_->openSupportWindow = [weak] {
        if (auto self = weak.lock()) self->views_->showSupport();
    };
    views.onApprovalDecision([weak](const ApprovalRequest& request, bool allow) {
        if (auto self = weak.lock()) self->model_->decide(request, allow);
    });

    // Each list reaches the panels on a later turn, never from inside the change that made it (a
    // decision taken in a panel changes the list while that panel is still handling its click).
    const bool panels = !config.noUI;
    auto deliver = [weak, panels](std::vector<ApprovalRequest> pending) {
        auto self = weak.lock();
        if (!self || !panels) return;
        self->collaborators_.mainQueue->post([weak, pending = std::move(pending)] {
            if (auto self = weak.lock()) self->views_->syncApprovals(pending);
        });
    };
    deliver(model_->approvals());
    approvalsSubscription_ = model_->observe([weak, deliver](AppModel::Property property) {
        auto self = weak.lock();
        if (self && property == AppModel::Property::approvals) deliver(self->model_->approvals());
    });

    inUse_ = InUseHandler::make(model_, collaborators_.activity, [weak](bool visible) {
        if (auto self = weak.lock()) self->views_->setGlowVisible(visible);
    });
    inUse_->install();
    services_->start();
    // Another program may change the settings file while the host runs; the model follows it.
    std::weak_ptr<InUseHandler> inUse = inUse_;
    follower_ = SettingsFollower::make(model_, collaborators_.mainQueue,
                                       SettingsFollower::fileOf(services_->state().isolated, services_->state().directory),
                                       [inUse] {
                                           if (auto handler = inUse.lock()) handler->update();
                                       });
    follower_->start();

    HeadlessHost::logStarted(services_->config());

    if (config.noUI || services_->settings()->onboardingDone()) return;
    auto settings = services_->settings();
    views.showOnboarding([settings, weak] {
        settings->setOnboardingDone(true);
        auto self = weak.lock();
        if (!self) return;
        self->views_->closeOnboarding();
        self->model_->setSelection(AppModel::SidebarItem::overview);
        self->views_->showMain();
    });
}

void AppDelegate::requestQuit() {
    if (quitting_) return;
    quitting_ = true;
    if (!services_) {
        collaborators_.terminate();
        return;
    }
    log.info("quitting: telling every device and stopping the server");
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    auto mainQueue = collaborators_.mainQueue;
    auto terminate = collaborators_.terminate;
    services_->server()->stop([mainQueue, weak, terminate] {
        mainQueue->post([weak, terminate] {
            if (auto self = weak.lock()) self->willTerminate();
            terminate();
        });
    });
}

void AppDelegate::willTerminate() {
    // The stay-reachable assertion is left to end with the process.
    if (services_ && services_->keepAwake().isHeld()) services_->keepAwake().set(false);
}

void AppDelegate::reopen() {
    if (views_) views_->showMain();
}

}  // namespace norvale
