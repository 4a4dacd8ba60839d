/*
 * Joins the host runtime to the desktop's views. The constructor makes the runtime, the support
 * client and the update checker; finishLaunching then starts the runtime and installs the handlers
 * through which the model and the views reach each other. Those handlers hold the delegate weakly
 * and use views_, which is set before the first of them exists. A quit is passed to the runtime,
 * which gets the terminate function to call when it has stopped.
 */
#include "app/AppDelegate.hpp"

#include "app/AppModel.hpp"
#include "app/AppServices.hpp"
#include "app/BackendAPI.hpp"
#include "app/HostPlatform.hpp"
#include "app/LoggedUpdateAlerts.hpp"
#include "app/SupportClient.hpp"
#include "app/UpdateChecker.hpp"
#include "kit/Log.hpp"

namespace norvale {

namespace {
const Logger log("app");
}

// The constructor is private, so std::make_shared cannot be used. The shared owner is required:
// without it weak_from_this() in finishLaunching is empty and the handlers do nothing.
std::shared_ptr<AppDelegate> AppDelegate::make(Collaborators collaborators) {
    return std::shared_ptr<AppDelegate>(new AppDelegate(std::move(collaborators)));
}

// runtime_ is built from members of collaborators_, so collaborators_ has to stay declared before
// it in the class.
AppDelegate::AppDelegate(Collaborators collaborators)
    : collaborators_(std::move(collaborators)),
      runtime_(HostRuntime::make(collaborators_.mainQueue, collaborators_.platform, collaborators_.makeServices)) {
    auto http = collaborators_.platform->makeHttpSession();
    support_ = std::make_shared<SupportClient>(http, collaborators_.mainQueue, BackendAPI::baseURL());
    auto alerts = collaborators_.updateAlerts ? collaborators_.updateAlerts : std::make_shared<LoggedUpdateAlerts>();
    std::weak_ptr<HostPlatform> platform = collaborators_.platform;
    updates_ = UpdateChecker::make(http, collaborators_.mainQueue, std::move(alerts),
                                   [platform](const std::string& url) {
                                       // A link that arrives after the platform is gone is
                                       // dropped.
                                       if (auto p = platform.lock()) p->openURL(url);
                                   },
                                   UpdateChecker::Options::standard());
}

AppDelegate::~AppDelegate() = default;

const std::shared_ptr<AppModel>& AppDelegate::model() const { return runtime_->model(); }

const std::shared_ptr<AppServices>& AppDelegate::services() const { return runtime_->services(); }

void AppDelegate::checkForUpdates() { updates_->checkForUpdates(); }

void AppDelegate::finishLaunching(const AppConfig& config, DesktopViews& views) {
    if (AppConfig::isRunningTests()) return;
    views_ = &views;
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    runtime_->start(config, [weak](bool visible) {
        if (auto self = weak.lock()) self->views_->setGlowVisible(visible);
    });
    const auto& model = runtime_->model();

    model->openMainWindow = [weak](std::optional<AppModel::SidebarItem> page) {
        auto self = weak.lock();
        if (!self) return;
        // The page is chosen before the window shows; without one the earlier selection stays.
        if (page) self->model()->setSelection(*page);
        self->views_->showMain();
    };
    model->openSupportWindow = [weak] {
        if (auto self = weak.lock()) self->views_->showSupport();
    };
    views.onApprovalDecision([weak](const ApprovalRequest& request, bool allow) {
        if (auto self = weak.lock()) self->model()->decide(request, allow);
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
    // The observer below hears only later changes, so requests that are already waiting are
    // delivered here first.
    deliver(model->approvals());
    // The model keeps observers weakly; letting go of this pointer would end the approval updates.
    approvalsSubscription_ = model->observe([weak, deliver](AppModel::Property property) {
        auto self = weak.lock();
        if (self && property == AppModel::Property::approvals) deliver(self->model()->approvals());
    });

    // The settings are read through services(), so start() above must have built the services by
    // now.
    if (config.noUI || services()->settings()->onboardingDone()) return;
    auto settings = services()->settings();
    // The settings are held strongly, so the finished onboarding is recorded even if the delegate
    // is gone.
    views.showOnboarding([settings, weak] {
        settings->setOnboardingDone(true);
        auto self = weak.lock();
        if (!self) return;
        self->views_->closeOnboarding();
        self->model()->setSelection(AppModel::SidebarItem::overview);
        self->views_->showMain();
    });
}

void AppDelegate::requestQuit() {
    if (quitting_) return;
    quitting_ = true;
    if (services()) log.info("quitting: telling every device and stopping the server");
    runtime_->stop(collaborators_.terminate);
}

void AppDelegate::reopen() {
    // views_ is null until finishLaunching sets it, and stays null in a test run.
    if (views_) views_->showMain();
}

}  // namespace norvale
