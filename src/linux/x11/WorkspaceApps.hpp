#pragma once
// The running applications of the X desktop, from the window manager's EWMH hints: an application
// is a process with at least one normal, task-bar window in _NET_CLIENT_LIST. Activating, hiding
// and quitting are requests to the window manager and the application's windows; a command only
// ever acts on a process id found in the current list, and no process is ever signalled.
// Lives on the main queue with an X connection of its own.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/MainQueue.hpp"
#include "linux/x11/AppIconEncoder.hpp"
#include "services/AppsProviding.hpp"

namespace norvale {

class WorkspaceApps final : public AppsProviding {
public:
    // `display` empty means $DISPLAY; without a display the list is empty and every command finds nothing.
    explicit WorkspaceApps(MainQueue& mainQueue, std::string display = {});
    ~WorkspaceApps() override;
    WorkspaceApps(const WorkspaceApps&) = delete;
    WorkspaceApps& operator=(const WorkspaceApps&) = delete;

    std::vector<AppInfo> runningApps() override;
    void perform(AppCommand command, int32_t pid, std::function<void(AppCommandResult)> completion) override;

    // Application key to Base64 PNG icon; it only grows.
    const std::map<std::string, std::string>& iconCache() const { return iconCache_; }

    struct Window;
    struct App;
    class Connection;

private:
    // What a command waits for, given the application as the desktop lists it now (null once it is
    // gone); the completion gets the same.
    using Condition = std::function<bool(const App*)>;
    using Finish = std::function<void(const App*)>;
    struct Waiting {
        int32_t pid;
        Condition condition;
        std::chrono::steady_clock::time_point deadline;
        Finish finish;
    };

    std::vector<App> apps();
    std::optional<std::string> icon(const App& app);
    // Waits, without blocking the main queue, until `condition` holds or `timeout` has passed.
    void wait(const App& app, Condition condition, std::chrono::steady_clock::duration timeout, Finish finish);
    // One reading of the list a tick answers every command waiting, whoever sent it: each reading
    // asks the X server about every window, and dozens of commands may wait at once.
    void poll();
    void schedulePoll();

    MainQueue& mainQueue_;
    std::unique_ptr<Connection> x_;
    std::map<std::string, std::string> iconCache_;
    std::vector<Waiting> waiting_;
    bool pollScheduled_ = false;
    std::shared_ptr<WorkspaceApps*> self_;
};

}  // namespace norvale
