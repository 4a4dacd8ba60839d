#include "app/AppServices.hpp"

#include "input/InputHandler.hpp"
#include "input/InputInjector.hpp"
#include "input/SystemActionMapping.hpp"

#include "capture/CaptureExclusions.hpp"
#include "capture/FixtureFrameSource.hpp"
#include "capture/NullVirtualDisplayBackend.hpp"
#include "capture/PlaceholderSource.hpp"
#include "kit/Log.hpp"
#include "linux/avahi/AvahiServiceAdvertiser.hpp"
#include "linux/dbus/DBusPowerAssertions.hpp"
#include "linux/dbus/LoginSession.hpp"
#include "linux/dbus/UPowerSource.hpp"
#include "linux/netlink/NetlinkPathMonitor.hpp"
#include "linux/pulse/ScreenCaptureAudioSource.hpp"
#include "capture/ToneAudioSource.hpp"
#include "linux/x11/RandRVirtualDisplays.hpp"
#include "linux/secret/KeychainSecretStore.hpp"
#include "linux/x11/RandRDisplayProvider.hpp"
#include "linux/x11/ScreenCapturePreflight.hpp"
#include "linux/x11/ScreenCaptureSource.hpp"
#include "linux/x11/SystemClipboard.hpp"
#include "linux/x11/WorkspaceApps.hpp"
#include "linux/vaapi/VaapiJPEGSession.hpp"
#include "trust/JSONFileBackend.hpp"
#include "trust/UserDefaultsBackend.hpp"

namespace norvale {

namespace {
const Logger log("app");
}

AppServices::Platform AppServices::Platform::system(MainQueue& mainQueue) {
    Platform p;
    p.screenCapturePreflight = [] { return ScreenCapturePreflight::check(); };
    auto randr = std::make_shared<RandRDisplayProvider>();
    p.queryDisplays = [randr] { return randr->query(); };
    p.makeDisplayWatcher = [] { return std::make_unique<RandRWatcher>(); };
    p.powerAssertions = std::make_shared<DBusPowerAssertions>();
    p.powerSource = std::make_shared<UPowerSource>(mainQueue);
    p.hardwareJPEGSessions = vaapi::makeJPEGSession;
    p.makeAdvertiser = makeAvahiServiceAdvertiser;
    p.makePathMonitor = makeNetlinkPathMonitor;
    try {
        p.virtualDisplayBackend = RandRVirtualDisplayBackend::make();
    } catch (const std::exception& e) {
        // No X display: extended displays are reported as unavailable.
        log.notice("extended displays unavailable: ", e.what());
        p.virtualDisplayBackend = std::make_shared<NullVirtualDisplayBackend>();
    }
    return p;
}

std::shared_ptr<AppServices> AppServices::make(AppConfig config, std::shared_ptr<MainQueue> mainQueue) {
    auto platform = Platform::system(*mainQueue);
    return make(std::move(config), std::move(mainQueue), std::move(platform));
}

std::shared_ptr<AppServices> AppServices::make(AppConfig config, std::shared_ptr<MainQueue> mainQueue,
                                               Platform platform) {
    std::shared_ptr<AppServices> services(new AppServices(std::move(config), std::move(mainQueue), std::move(platform)));
    services->build();
    return services;
}

AppServices::AppServices(AppConfig config, std::shared_ptr<MainQueue> mainQueue, Platform platform)
    : mainQueue_(std::move(mainQueue)), platform_(std::move(platform)), config_(std::move(config)) {}

AppServices::~AppServices() {
    permissionTimer_.stop();
    CaptureExclusions::shared().setOnChange(nullptr);
    if (settings_) settings_->setOnChange(nullptr);
    if (displays_) displays_->setOnChange(nullptr);
    // The host queue goes before the services its work refers to.
    if (hostQueue_) hostQueue_->stop();
}

void AppServices::build() {
    virtualDisplays_ = VirtualDisplays::make(platform_.virtualDisplayBackend, *mainQueue_);
    keepAwake_ = std::make_unique<KeepAwake>(*platform_.powerAssertions);
    reachable_ = std::make_unique<ReachableKeeper>(*platform_.powerAssertions, *platform_.powerSource);

    state_ = StateLocation::make(config_.stateDirectory);
    identity_ = HostIdentity::load(state_);

    std::shared_ptr<SettingsBackend> backend;
    if (state_.isolated)
        backend = std::make_shared<JSONFileBackend>(state_.directory / StateLocation::settingsFileName);
    else
        backend = std::make_shared<UserDefaultsBackend>();
    settings_ = std::make_shared<HostSettings>(backend);
    if (config_.allowNewDevicesOverride) {
        // Stored like any user change, so it outlasts this run.
        if (!state_.isolated)
            log.warning("--allow-new-devices changes the stored setting for this user; it stays ",
                        *config_.allowNewDevicesOverride ? "on" : "off", " after this run");
        settings_->setAllowNewDevices(*config_.allowNewDevicesOverride);
    }

    trust_ = std::make_shared<TrustStore>(state_.directory / "devices.json", state_.tokenStore([] {
        return std::make_shared<KeychainSecretStore>(std::string(StateLocation::tokenService),
                                                     std::string(StateLocation::tokenLabel));
    }));
    trust_->removeOrphanTokens();

    DisplayManager::Provider provider = platform_.queryDisplays;
    if (config_.fakeSecondDisplay) provider = DisplayManager::withDebugDisplay(provider);
    displays_ = std::make_shared<DisplayManager>(provider);

    // The encoders look the factory up when they are made, which is after this.
    if (platform_.hardwareJPEGSessions) setDefaultHardwareJPEGSessionFactory(platform_.hardwareJPEGSessions);

    hostQueue_ = std::make_unique<SerialQueue>("app.norvale.host");
    std::optional<Point> center;
    if (auto main = displays_->main()) center = main->bounds.center();
    input_ = AppInput::make(config_, center, *hostQueue_, mainQueue_);
    // Desktops differ in the shortcuts of their overview, launcher and search; the user's own chords win.
    hostQueue_->post([injector = input_.injector, chords = ActionChords::fromSettings(*backend)]() mutable {
        injector->setActionChords(std::move(chords));
    });

    clipboard_ = std::make_shared<SystemClipboard>(config_.pasteboardName);
    apps_ = std::make_shared<WorkspaceApps>(*mainQueue_);

    if (config_.testPattern)
        captureAllowed_ = [] { return true; };
    else if (config_.simulateNoCapture)
        captureAllowed_ = [] { return false; };
    else
        captureAllowed_ = platform_.screenCapturePreflight;

    makeFrameSource_ = [pattern = config_.testPattern](bool allowed,
                                                       const DisplayDescriptor&) -> std::shared_ptr<FrameSource> {
        if (pattern) return std::make_shared<FixtureFrameSource>(*pattern);
        if (allowed) return std::make_shared<ScreenCaptureSource>();
        return std::make_shared<PlaceholderSource>();
    };

    if (config_.testAudio)
        makeAudioSource_ = [] { return std::make_shared<ToneAudioSource>(); };
    else
        makeAudioSource_ = [] { return std::make_shared<ScreenCaptureAudioSource>(); };

    HostServerDependencies deps;
    deps.config = config_;
    deps.identity = identity_;
    deps.trust = trust_;
    deps.settings = settings_;
    deps.displays = displays_;
    deps.pointerLocation = [input = input_]() -> std::optional<Point> { return input.pointerLocation(); };
    deps.clipboard = clipboard_;
    deps.apps = apps_;
    deps.captureAllowed = captureAllowed_;
    deps.makeFrameSource = makeFrameSource_;
    deps.addresses = [] { return HostServerDependencies::currentPairingAddresses(); };
    deps.screenLocked = [] { return LoginSession::isScreenLocked(); };
    deps.mainQueue = mainQueue_;
    deps.input = InputHandler::make(input_.injector, input_.sink);
    deps.makeAudioSource = makeAudioSource_;
    deps.virtualDisplays = virtualDisplays_;
    deps.perfLog = PerfLog::open(config_.perfLog);
    deps.makeAdvertiser = platform_.makeAdvertiser;
    deps.makePathMonitor = platform_.makePathMonitor;
    server_ = HostServer::make(std::move(deps), *hostQueue_);

    std::weak_ptr<HostServer> server = server_;
    onBroadcastState = [server] {
        if (auto s = server.lock()) s->broadcastState();
    };
    onUpdateWebAccess = [server] {
        if (auto s = server.lock()) s->updateWebAccess();
    };
}

void AppServices::start() {
    std::weak_ptr<AppServices> weak = weak_from_this();
    auto broadcast = [weak] {
        if (auto self = weak.lock(); self && self->onBroadcastState) self->onBroadcastState();
    };

    displays_->setOnChange([broadcast](const std::vector<DisplayDescriptor>&) { broadcast(); });
    if (platform_.makeDisplayWatcher) displays_->startObserving(platform_.makeDisplayWatcher(), *mainQueue_);

    virtualDisplays_->onRemove = [weak] {
        if (auto self = weak.lock()) self->displays_->reload();
    };

    CaptureExclusions::shared().setOnChange([weak] {
        if (auto self = weak.lock()) self->server_->captureExclusionsChanged();
    });

    settings_->setOnChange([weak] {
        auto self = weak.lock();
        if (!self) return;
        self->mainQueue_->post([weak] {
            auto self = weak.lock();
            if (!self) return;
            if (self->onBroadcastState) self->onBroadcastState();
            if (self->onUpdateWebAccess) self->onUpdateWebAccess();
        });
    });

    if (platform_.watchKeyboardLayout) {
        input_.watchLayout([weak, queue = mainQueue_] {
            queue->post([weak] {
                if (auto self = weak.lock()) self->input_.reloadKeyMap();
            });
        });
    }

    pollPermissions();
    permissionTimer_.start(permissionPollInterval, [weak] {
        if (auto self = weak.lock()) self->pollPermissions();
    });

    reachable_->setMode(settings_->stayReachable());

    server_->start();
}

bool AppServices::inputTrusted() const { return input_.isTrusted(); }

void AppServices::pollPermissions() {
    std::pair<bool, bool> now{inputTrusted(), captureAllowed_()};
    if (lastPermissions_ && *lastPermissions_ != now && onBroadcastState) onBroadcastState();
    lastPermissions_ = now;
    if (onPermissionsPolled) onPermissionsPolled();
}

}  // namespace norvale
