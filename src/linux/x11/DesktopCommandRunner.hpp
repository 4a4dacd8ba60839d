#pragma once
// The system commands of synthetic input on an X11 desktop. Programs start at once (a detached
// Subprocess); showing the desktop (the window manager's _NET_SHOWING_DESKTOP), turning the
// display off (DPMS) and locking or suspending (logind) are done on the main queue, where a slow
// window manager or bus cannot hold up the host queue. Each of those has at most one job waiting
// there: commands of its kind sent meanwhile join it (two desktop toggles cancel out), so a device
// sending them faster than they are carried out leaves no backlog behind.
#include <array>
#include <memory>
#include <mutex>
#include <string>

#include "input/SystemCommandRunner.hpp"
#include "kit/MainQueue.hpp"

namespace norvale {

class DesktopCommandRunner final : public ProcessCommandRunner {
public:
    // `display` "" for $DISPLAY.
    DesktopCommandRunner(std::string display, std::shared_ptr<MainQueue> main);
    void run(const SynthEvent::SystemCommand& command) override;

    // Each on the calling thread; false (with the reason logged) when it could not be done.
    static bool toggleShowingDesktop(const std::string& display);
    static bool turnDisplayOff(const std::string& display);

private:
    // Commands of each main-queue kind received and not yet taken by its waiting job.
    struct Waiting {
        std::mutex lock;
        std::array<int, 4> counts{};
    };
    std::string display_;
    std::shared_ptr<MainQueue> main_;
    std::shared_ptr<Waiting> waiting_ = std::make_shared<Waiting>();
};

}  // namespace norvale
