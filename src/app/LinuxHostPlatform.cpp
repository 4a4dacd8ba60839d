/*
 * Answers the host's platform calls with X11, D-Bus, Avahi, netlink, VA-API, curl and the sound
 * system. Many methods just pick an implementation; the logic is in the permission checks, in
 * showing the program and in the input wiring. The capture check keeps its last answer for a short
 * time under a lock. makeInput() joins key map, sink and injector over shared parts, and
 * watchKeyboardLayout() needs the AppInput it returned, for the scratch keycodes inside.
 */
#include "app/LinuxHostPlatform.hpp"

#include <cctype>
#include <filesystem>

// Before anything of X11: Xlib's macros take names these headers use (ClientMessage).
#include "capture/NullVirtualDisplayBackend.hpp"
#include "input/InputInjector.hpp"
#include "input/RecordingSink.hpp"
#include "kit/Log.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "linux/avahi/AvahiServiceAdvertiser.hpp"
#include "linux/curl/CurlHttpSession.hpp"
#include "linux/dbus/DBusPowerAssertions.hpp"
#include "linux/dbus/LoginSession.hpp"
#include "linux/dbus/SessionBusCalls.hpp"
#include "linux/dbus/UPowerSource.hpp"
#include "linux/desktop/UrlOpener.hpp"
#include "linux/netlink/NetlinkPathMonitor.hpp"
#include "linux/pulse/ScreenCaptureAudioSource.hpp"
#include "linux/secret/KeychainSecretStore.hpp"
#include "linux/vaapi/VaapiJPEGSession.hpp"
#include "linux/x11/DesktopCommandRunner.hpp"
#include "linux/x11/RandRDisplayProvider.hpp"
#include "linux/x11/RandRVirtualDisplays.hpp"
#include "linux/x11/ScratchKeycodes.hpp"
#include "linux/x11/ScreenCapturePreflight.hpp"
#include "linux/x11/ScreenCaptureSource.hpp"
#include "linux/x11/SystemClipboard.hpp"
#include "linux/x11/WorkspaceApps.hpp"
#include "linux/x11/X11KeymapSource.hpp"
#include "linux/x11/XSettings.hpp"
#include "linux/x11/XTestEventSink.hpp"
#include "linux/x11/XkbLayoutWatcher.hpp"
#include "services/LaunchAtLogin.hpp"
#include "trust/StateLocation.hpp"

namespace norvale {

namespace {

const Logger log("services");

// A file URI: every byte outside the unreserved set and "/" is escaped.
std::string fileURI(const std::filesystem::path& path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    // Unsigned bytes keep isalnum() defined and the table indexes within 0 to 15 for values from
    // 128 up. A space (32) gives indexes 2 and 0, so "%20"; the byte 0xC3 gives 12 and 3, so
    // "%C3".
    for (unsigned char c : path.string()) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            uri += char(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

}  // namespace

// randr_ is made from display_ because the parameter has already been moved from. Members are
// initialised in the order of their declaration, so display_ has to stay declared before randr_.
LinuxHostPlatform::LinuxHostPlatform(std::string display, LaunchAtLogin::StateFolder loginHost, OpenFailed openFailed)
    : display_(std::move(display)),
      loginHost_(std::move(loginHost)),
      openFailed_(std::move(openFailed)),
      randr_(std::make_shared<RandRDisplayProvider>(display_)) {}

LinuxHostPlatform::~LinuxHostPlatform() = default;

bool LinuxHostPlatform::xtestAvailable(const std::string& display) {
    // A null name makes Xlib use the DISPLAY variable. The connection is opened for this one
    // question and closed again, so the check needs no sink and sees the X server as it is now; no
    // connection counts as no permission.
    Display* d = XOpenDisplay(display.empty() ? nullptr : display.c_str());
    if (!d) return false;
    int event = 0, error = 0, major = 0, minor = 0;
    bool present = XTestQueryExtension(d, &event, &error, &major, &minor);
    XCloseDisplay(d);
    return present;
}

bool LinuxHostPlatform::accessibilityTrusted() { return xtestAvailable(display_); }

bool LinuxHostPlatform::screenCaptureAllowed() {
    // The lock is held during the check itself, so callers that arrive together share one answer
    // instead of each probing the screen. A refusal is reused just like a grant, so a change shows
    // at the first call made captureCheckReuse or more after the last check began. The steady
    // clock keeps that span independent of changes to the system time.
    std::lock_guard guard(captureCheckLock_);
    const auto now = std::chrono::steady_clock::now();
    if (!captureCheckedAt_ || now - *captureCheckedAt_ >= captureCheckReuse) {
        captureReadable_ = ScreenCapturePreflight::check(display_);
        captureCheckedAt_ = now;
    }
    return captureReadable_;
}

HostPlatform::LoginItemStatus LinuxHostPlatform::loginItemStatus() {
    // An autostart entry needs nobody's approval.
    return LaunchAtLogin::isEnabled(loginHost_) ? LoginItemStatus::enabled : LoginItemStatus::notRegistered;
}

void LinuxHostPlatform::setLoginItem(bool on) { LaunchAtLogin::set(on, loginHost_); }

void LinuxHostPlatform::openURL(const std::string& url) { UrlOpener::open(url, openFailed_); }

void LinuxHostPlatform::revealApplication() {
    std::error_code error;
    // This link names the running binary whatever the working directory or the command line was.
    auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        log.error("cannot find the host's own program: ", error.message());
        return;
    }
    // An absent result means the request was taken; otherwise it holds the reason, and the
    // program's folder is opened the way a link is, with the same failure callback.
    auto failure = SessionBusCalls::showItems({fileURI(program)});
    if (!failure) return;
    log.info("no file manager to show the program (", *failure, "); opening its folder");
    UrlOpener::open(fileURI(program.parent_path()), openFailed_);
}

std::vector<DisplayDescriptor> LinuxHostPlatform::queryDisplays() { return randr_->query(); }

std::unique_ptr<DisplayChangeWatcher> LinuxHostPlatform::makeDisplayWatcher() { return std::make_unique<RandRWatcher>(); }

std::shared_ptr<PowerAssertions> LinuxHostPlatform::makePowerAssertions() {
    return std::make_shared<DBusPowerAssertions>();
}

std::shared_ptr<PowerSourceWatching> LinuxHostPlatform::makePowerSource(MainQueue& mainQueue) {
    return std::make_shared<UPowerSource>(mainQueue);
}

std::shared_ptr<VirtualDisplayBackend> LinuxHostPlatform::makeVirtualDisplayBackend() {
    // Letting the exception out would break off the building of the services for want of an
    // optional feature.
    try {
        return RandRVirtualDisplayBackend::make();
    } catch (const std::exception& e) {
        // No X display: extended displays are reported as unavailable.
        log.notice("extended displays unavailable: ", e.what());
        return std::make_shared<NullVirtualDisplayBackend>();
    }
}

// Hands over the factory without calling it, so no session is opened here.
HardwareJPEGSessionFactory LinuxHostPlatform::hardwareJPEGSessions() { return vaapi::makeJPEGSession; }

std::shared_ptr<SecretStore> LinuxHostPlatform::makeSecretStore() {
    return std::make_shared<KeychainSecretStore>(std::string(StateLocation::tokenService),
                                                 std::string(StateLocation::tokenLabel));
}

std::shared_ptr<ClipboardProviding> LinuxHostPlatform::makeClipboard(const std::optional<std::string>& selectionName) {
    return std::make_shared<SystemClipboard>(selectionName);
}

std::shared_ptr<AppsProviding> LinuxHostPlatform::makeApps(MainQueue& mainQueue) {
    return std::make_shared<WorkspaceApps>(mainQueue);
}

std::shared_ptr<FrameSource> LinuxHostPlatform::makeScreenSource() { return std::make_shared<ScreenCaptureSource>(); }

std::shared_ptr<AudioSource> LinuxHostPlatform::makeScreenAudioSource() {
    return std::make_shared<ScreenCaptureAudioSource>();
}

AppInput LinuxHostPlatform::makeInput(const AppConfig& config, std::optional<Point> mainCenter,
                                      SerialQueue& hostQueue, std::shared_ptr<MainQueue> mainQueue) {
    AppInput input;
    // The desktop's own double-click interval, so that clicks count as the user's toolkit counts them.
    std::optional<double> interval = XSettings::doubleClickInterval();
    // Built in order of need: the key map takes the layout source, the posting sink takes the map
    // and the scratch keycodes, and the injector takes the finished sink and map. Filling one in
    // later would hand a null pointer to the parts made before it.
    input.layoutSource = std::make_shared<X11KeymapSource>();
    input.scratch = std::make_shared<ScratchKeycodes>();
    input.keyMap = std::make_shared<KeyNameMap>(input.layoutSource);
    // Recording makes no command runner and no XTest sink, but the layout source and scratch
    // keycodes exist in both cases. Without a main display the recorded pointer starts at (720,
    // 450).
    if (config.inputSink.isRecord()) {
        // A recording sink is always trusted: whether input counts as allowed is the services' call.
        input.sink = std::make_shared<RecordingSink>(config.inputSink.log(), mainCenter.value_or(Point{720, 450}), true);
    } else {
        auto runner = std::make_shared<DesktopCommandRunner>(std::string(), mainQueue);
        XTestEventSink::Options options;
        // The injector gets the same interval below, so both count clicks alike. When the desktop
        // names none, neither is set and each keeps its own default.
        if (interval) options.doubleClickInterval = *interval;
        input.sink = XTestEventSink::make(options, input.keyMap, runner, &hostQueue, input.scratch);
    }
    input.injector = InputInjector::make(input.sink, input.keyMap, hostQueue);
    if (interval) input.injector->setDoubleClickInterval(*interval);
    return input;
}

std::shared_ptr<void> LinuxHostPlatform::watchKeyboardLayout(const AppInput& input, std::function<void()> changed) {
    // The watcher gets the scratch object of this input, not a new one, so it and the posting sink
    // refer to the same keycodes. Although the holder is typed void, shared_ptr remembers the real
    // type and runs the watcher's destructor when the last copy goes.
    return std::make_shared<XkbLayoutWatcher>(std::string(), input.scratch, std::move(changed));
}

std::unique_ptr<ServiceAdvertiser> LinuxHostPlatform::makeAdvertiser() { return makeAvahiServiceAdvertiser(); }

std::unique_ptr<PathMonitor> LinuxHostPlatform::makePathMonitor(asio::io_context& io) {
    return makeNetlinkPathMonitor(io);
}

bool LinuxHostPlatform::screenLocked() { return LoginSession::isScreenLocked(); }

std::shared_ptr<UserActivity> LinuxHostPlatform::makeUserActivity() { return std::make_shared<ScreenSaverActivity>(); }

std::shared_ptr<HttpSession> LinuxHostPlatform::makeHttpSession() { return CurlHttpSession::make(); }

}  // namespace norvale
