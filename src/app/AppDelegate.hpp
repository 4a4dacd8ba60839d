#pragma once
// The host's face with views: the runtime of the run (model, services, in-use, settings follower,
// orderly stop) plus what the views need of it: the window hooks, the approval panels fed from the
// model, the glow, the onboarding at first launch, the main window on a second launch, and the
// desktop's update checker and support client. A request to quit becomes the runtime's orderly stop,
// then the application ends.
//
// Main queue only. Made once by the desktop entry and kept for the life of the process; the handlers
// it installs on the model and the views hold it weakly.
#include <functional>
#include <memory>

#include "app/DesktopViews.hpp"
#include "app/HostRuntime.hpp"
#include "config/AppConfig.hpp"
#include "kit/MainQueue.hpp"

namespace norvale {

class AppModel;
class AppServices;
class HostPlatform;
class SupportSending;
class UpdateAlerts;
class UpdateChecker;

class AppDelegate : public std::enable_shared_from_this<AppDelegate> {
public:
    struct Collaborators {
        std::shared_ptr<MainQueue> mainQueue;
        std::shared_ptr<HostPlatform> platform;
        // The service set of the run; the real one when empty.
        HostRuntime::ServicesFactory makeServices;
        // Ends the application's event loop; called once, as the last step of a quit.
        std::function<void()> terminate;
        // How the update check's answers are shown; logged when absent.
        std::shared_ptr<UpdateAlerts> updateAlerts;
    };

    // A new runtime with its model; nothing built or started.
    static std::shared_ptr<AppDelegate> make(Collaborators collaborators);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    const std::shared_ptr<AppModel>& model() const;
    // Absent until launch has finished (and for good in a test run).
    const std::shared_ptr<AppServices>& services() const;
    // Where the support form sends, on the back end of this run.
    const std::shared_ptr<SupportSending>& support() const { return support_; }
    // Starts an update check unless one is under way; its answer comes as an alert.
    void checkForUpdates();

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

    Collaborators collaborators_;
    std::shared_ptr<HostRuntime> runtime_;
    std::shared_ptr<SupportSending> support_;
    std::shared_ptr<UpdateChecker> updates_;
    std::shared_ptr<void> approvalsSubscription_;
    DesktopViews* views_ = nullptr;
    bool quitting_ = false;
};

}  // namespace norvale
