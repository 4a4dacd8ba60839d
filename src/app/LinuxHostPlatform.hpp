#pragma once
// The host on a Linux desktop: X11 for displays, capture, input, clipboard and windows (RandR, MIT-SHM,
// XTest, EWMH), PulseAudio for sound, Avahi for DNS-SD, netlink for address changes, D-Bus for power, the screen lock, the token store and the file
// manager, VA-API for the GPU's JPEG sessions, libcurl for HTTP, an XDG autostart entry as the login
// item (starting this host, on its isolated state folder when it runs on one) and xdg-open for
// links, a link that nothing opened reported to the maker. The one place where the wiring names Linux classes.
//
// Main queue only, like the seam it fills.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/HostPlatform.hpp"
#include "services/LaunchAtLogin.hpp"

namespace norvale {

class RandRDisplayProvider;

class LinuxHostPlatform : public HostPlatform {
public:
    // A link that nothing opened; called on any thread.
    using OpenFailed = std::function<void(const std::string& url)>;

    // `display` empty means $DISPLAY; `loginHost` is the host the login item starts (LaunchAtLogin::
    // hostOf the launch configuration: this one, on its --state-dir folder and ports when isolated).
    // Without `openFailed` a link that opens nothing is only logged.
    explicit LinuxHostPlatform(std::string display = {}, LaunchAtLogin::StateFolder loginHost = {},
                               OpenFailed openFailed = {});
    ~LinuxHostPlatform() override;

    bool accessibilityTrusted() override;
    bool screenCaptureAllowed() override;
    LoginItemStatus loginItemStatus() override;
    void setLoginItem(bool on) override;
    void openURL(const std::string& url) override;
    void revealApplication() override;
    void activateApplication() override {}

    std::vector<DisplayDescriptor> queryDisplays() override;
    std::unique_ptr<DisplayChangeWatcher> makeDisplayWatcher() override;
    std::shared_ptr<PowerAssertions> makePowerAssertions() override;
    std::shared_ptr<PowerSourceWatching> makePowerSource(MainQueue& mainQueue) override;
    std::shared_ptr<VirtualDisplayBackend> makeVirtualDisplayBackend() override;
    HardwareJPEGSessionFactory hardwareJPEGSessions() override;
    std::shared_ptr<SecretStore> makeSecretStore() override;
    std::shared_ptr<ClipboardProviding> makeClipboard(const std::optional<std::string>& selectionName) override;
    std::shared_ptr<AppsProviding> makeApps(MainQueue& mainQueue) override;
    std::shared_ptr<FrameSource> makeScreenSource() override;
    std::shared_ptr<AudioSource> makeScreenAudioSource() override;
    AppInput makeInput(const AppConfig& config, std::optional<Point> mainCenter, SerialQueue& hostQueue,
                       std::shared_ptr<MainQueue> mainQueue) override;
    std::shared_ptr<void> watchKeyboardLayout(const AppInput& input, std::function<void()> changed) override;
    std::unique_ptr<ServiceAdvertiser> makeAdvertiser() override;
    std::unique_ptr<PathMonitor> makePathMonitor(asio::io_context& io) override;
    bool screenLocked() override;
    std::shared_ptr<UserActivity> makeUserActivity() override;
    std::shared_ptr<HttpSession> makeHttpSession() override;

    // Whether an X display opens and offers XTest.
    static bool xtestAvailable(const std::string& display);

private:
    std::string display_;
    LaunchAtLogin::StateFolder loginHost_;
    // Each check opens a display connection of its own, and every stream request and host state
    // asks: an answer is used again for a second, so a device toggling its stream as fast as it
    // can makes the host open one connection a second rather than thousands. Asked on any thread.
    static constexpr auto captureCheckReuse = std::chrono::seconds(1);
    std::mutex captureCheckLock_;
    std::optional<std::chrono::steady_clock::time_point> captureCheckedAt_;
    bool captureReadable_ = false;
    OpenFailed openFailed_;
    std::shared_ptr<RandRDisplayProvider> randr_;
};

}  // namespace norvale
