#pragma once
// One-shot calls on the session bus for the desktop's own services: showing files in the file
// manager and declaring user activity to the screen saver. Each call opens its own short-lived
// connection and waits at most two seconds; any thread.
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "services/UserActivity.hpp"

namespace norvale::SessionBusCalls {

// org.freedesktop.FileManager1.ShowItems with `uris`; the reason when the call failed.
std::optional<std::string> showItems(const std::vector<std::string>& uris);
// org.freedesktop.ScreenSaver.SimulateUserActivity; the reason when the call failed.
std::optional<std::string> simulateUserActivity();

}  // namespace norvale::SessionBusCalls

namespace norvale {

// User activity through the session's screen saver. A failure is told once, and again only after a
// declaration went through: without a session bus every sign-in would say the same.
class ScreenSaverActivity final : public UserActivity {
public:
    void declare(std::string_view reason) override;

private:
    std::atomic<bool> told_{false};
};

}  // namespace norvale
