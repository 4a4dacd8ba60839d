#pragma once
// The desktop application's delegate: it owns the model and the service set of the run, runs the
// start-up sequence once the views exist (the stored-port rule, the services, the window hooks, the
// approval panels fed from the model, the glow and keep-awake following the in-use state, the
// started line, the onboarding at first launch), and turns a request to quit into an orderly stop:
// every device told "host_quit", the server stopped, then the application ended.
//
// Main queue only. Made once by the desktop entry and kept for the life of the process; the
// handlers it installs on the model and the views hold it weakly.
#include <functional>
#include <memory>

#include "app/AppServices.hpp"
#include "app/DesktopViews.hpp"
#include "config/AppConfig.hpp"
#include "kit/MainQueue.hpp"
#include "services/AppModelPlatform.hpp"
#include "services/UserActivity.hpp"

namespace norvale {

class AppModel;
class InUseHandler;
class SettingsFollower;

class AppDelegate : public std::enable_shared_from_this<AppDelegate> {
public:
    using ServicesFactory = std::function<std::shared_ptr<AppServices>(AppConfig)>;

    struct Collaborators {
        std::shared_ptr<MainQueue> mainQueue;
        std::shared_ptr<AppModelPlatform> platform;
        std::shared_ptr<UserActivity> activity;
        // The service set of the run; the desktop's own when empty.
        ServicesFactory makeServices;
        // Ends the application's event loop; called once, as the last step of a quit.
        std::function<void()> terminate;
    };

    // A new model, not attached; nothing started.
    static std::shared_ptr<AppDelegate> make(Collaborators collaborators);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    const std::shared_ptr<AppModel>& model() const { return model_; }
    // Absent until launch has finished (and for good in a test run).
    const std::shared_ptr<AppServices>& services() const { return services_; }

    // The start-up sequence. `views` are the application's and outlive this delegate. In a test run
    // nothing happens.
    void finishLaunching(const AppConfig& config, DesktopViews& views);

    // Quit, SIGTERM and SIGINT all land here: without services the application ends at once;
    // otherwise the server says goodbye and stops, and the application ends a quarter of a second
    // later. A second request while the first is under way changes nothing.
    void requestQuit();
    bool quitting() const { return quitting_; }

    // The program was started again while this one runs: the main window comes forward.
    void reopen();

private:
    explicit AppDelegate(Collaborators collaborators);
    void willTerminate();

    Collaborators collaborators_;
    std::shared_ptr<AppModel> model_;
    std::shared_ptr<AppServices> services_;
    std::shared_ptr<InUseHandler> inUse_;
    std::shared_ptr<SettingsFollower> follower_;
    std::shared_ptr<void> approvalsSubscription_;
    DesktopViews* views_ = nullptr;
    bool quitting_ = false;
};

}  // namespace norvale
