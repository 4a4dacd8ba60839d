#pragma once
// Everything the host asks of the desktop it runs on, in one place: what the model asks as the user
// acts (the two permission checks, the login item, opening links, showing the program) and what the
// wiring builds the services from (displays, power, virtual displays, the GPU's JPEG sessions, the
// token store, clipboard, running applications, screen and sound capture, input, HTTP). A port to
// another desktop writes one implementation; this one's is LinuxHostPlatform, and tests derive their
// own from it.
//
// Main queue only. The runtime makes it and shares it with the model and the services it builds.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppInput.hpp"
#include "capture/AudioSource.hpp"
#include "capture/DisplayDescriptor.hpp"
#include "capture/DisplayManager.hpp"
#include "capture/FrameSource.hpp"
#include "capture/HardwareJPEGSession.hpp"
#include "capture/VirtualDisplayBackend.hpp"
#include "config/AppConfig.hpp"
#include "kit/MainQueue.hpp"
#include "kit/SerialQueue.hpp"
#include "server/PathMonitor.hpp"
#include "server/ServiceAdvertiser.hpp"
#include "services/AppsProviding.hpp"
#include "services/ClipboardProviding.hpp"
#include "services/HttpSession.hpp"
#include "services/PowerAssertions.hpp"
#include "services/UserActivity.hpp"
#include "trust/SecretStore.hpp"

namespace norvale {

class HostPlatform {
public:
    enum class LoginItemStatus { notRegistered, enabled, requiresApproval };

    virtual ~HostPlatform() = default;

    // What the model asks, at any time.
    // Whether synthetic input could be posted at all (before any sink exists).
    virtual bool accessibilityTrusted() = 0;
    // Whether the screen can be read now; asked afresh at each call.
    virtual bool screenCaptureAllowed() = 0;
    virtual LoginItemStatus loginItemStatus() = 0;
    // Adds or removes the login item; a failure is logged by the implementation and otherwise ignored.
    virtual void setLoginItem(bool on) = 0;
    // Hands a link to the desktop's handler; never blocks. A link that nothing opens (no handler, the
    // handler failed, longer than URLParts::maxLinkBytes) is reported to whoever made the platform,
    // so the user hears of it in the application and not only in the log.
    virtual void openURL(const std::string& url) = 0;
    // Shows the running program in the file manager.
    virtual void revealApplication() = 0;
    // Brings this program to the front before it sends the user elsewhere; nothing without windows.
    virtual void activateApplication() = 0;

    // What the wiring builds from, once per run.
    virtual std::vector<DisplayDescriptor> queryDisplays() = 0;
    // Absent where display changes cannot be followed.
    virtual std::unique_ptr<DisplayChangeWatcher> makeDisplayWatcher() = 0;
    virtual std::shared_ptr<PowerAssertions> makePowerAssertions() = 0;
    virtual std::shared_ptr<PowerSourceWatching> makePowerSource(MainQueue& mainQueue) = 0;
    // A backend that says it is unavailable where extended displays cannot be made.
    virtual std::shared_ptr<VirtualDisplayBackend> makeVirtualDisplayBackend() = 0;
    // Empty leaves every hardware session failing to open, so that back-end encodes in software.
    virtual HardwareJPEGSessionFactory hardwareJPEGSessions() = 0;
    // The system's store of device tokens (used outside an isolated state folder).
    virtual std::shared_ptr<SecretStore> makeSecretStore() = 0;
    // Absent `selectionName`: the desktop's clipboard; else a private selection of that name.
    virtual std::shared_ptr<ClipboardProviding> makeClipboard(const std::optional<std::string>& selectionName) = 0;
    virtual std::shared_ptr<AppsProviding> makeApps(MainQueue& mainQueue) = 0;
    virtual std::shared_ptr<FrameSource> makeScreenSource() = 0;
    virtual std::shared_ptr<AudioSource> makeScreenAudioSource() = 0;
    // The key map on the current layout and the sink the configuration chooses (posting or recording);
    // `mainCenter` is where a recording pointer starts.
    virtual AppInput makeInput(const AppConfig& config, std::optional<Point> mainCenter, SerialQueue& hostQueue,
                               std::shared_ptr<MainQueue> mainQueue) = 0;
    // Calls `changed` (on a thread of its own) whenever the keyboard layout changes, for as long as the
    // returned holder lives; absent where the layout cannot be followed.
    virtual std::shared_ptr<void> watchKeyboardLayout(const AppInput& input, std::function<void()> changed) = 0;
    // The listener's DNS-SD advertiser and the watch on the network addresses, handed to the host
    // server; absent: the listener is not advertised, the addresses are not read again on a change.
    virtual std::unique_ptr<ServiceAdvertiser> makeAdvertiser() = 0;
    virtual std::unique_ptr<PathMonitor> makePathMonitor(asio::io_context& io) = 0;
    virtual bool screenLocked() = 0;
    // Where the host tells the desktop that someone is using it (a device signing in wakes the screen).
    virtual std::shared_ptr<UserActivity> makeUserActivity() = 0;
    virtual std::shared_ptr<HttpSession> makeHttpSession() = 0;
};

}  // namespace norvale
