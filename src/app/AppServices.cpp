/*
 * Assembles the host's services, connects them to the server and starts them. make() creates the
 * set and runs build(), which makes each service after the ones it depends on and ends by handing
 * them to the server; start() then installs the change callbacks and starts the server last.
 * Display, settings and permission changes all funnel into onBroadcastState, which build() points
 * at the server. Callbacks that need the set hold it weakly, so none of them keeps it alive.
 */
#include "app/AppServices.hpp"

#include "capture/CaptureExclusions.hpp"
#include "capture/FixtureFrameSource.hpp"
#include "capture/PlaceholderSource.hpp"
#include "capture/ToneAudioSource.hpp"
#include "input/InputHandler.hpp"
#include "input/InputInjector.hpp"
#include "input/SystemActionMapping.hpp"
#include "kit/Log.hpp"
#include "trust/JSONFileBackend.hpp"
#include "trust/UserDefaultsBackend.hpp"

namespace norvale {

namespace {
const Logger log("app");
}

// Construction takes two steps because build() calls weak_from_this(), which is empty until a
// shared_ptr owns the object. Run from the constructor, it would leave the server's isTrusted
// callback answering false for good.
std::shared_ptr<AppServices> AppServices::make(AppConfig config, std::shared_ptr<MainQueue> mainQueue,
                                               std::shared_ptr<HostPlatform> platform) {
    std::shared_ptr<AppServices> services(new AppServices(std::move(config), std::move(mainQueue), std::move(platform)));
    services->build();
    return services;
}

AppServices::AppServices(AppConfig config, std::shared_ptr<MainQueue> mainQueue, std::shared_ptr<HostPlatform> platform)
    : mainQueue_(std::move(mainQueue)), platform_(std::move(platform)), config_(std::move(config)) {}

AppServices::~AppServices() {
    permissionTimer_.stop();
    // The exclusions are reached through shared() and not owned by this set, so the callback has
    // to be taken out by hand. The null checks below cover a set whose build() threw before those
    // members were made.
    CaptureExclusions::shared().setOnChange(nullptr);
    if (settings_) settings_->setOnChange(nullptr);
    if (displays_) displays_->setOnChange(nullptr);
    // The host queue goes before the services its work refers to.
    if (hostQueue_) hostQueue_->stop();
}

void AppServices::build() {
    virtualDisplays_ = VirtualDisplays::make(platform_->makeVirtualDisplayBackend(), *mainQueue_);
    powerAssertions_ = platform_->makePowerAssertions();
    powerSource_ = platform_->makePowerSource(*mainQueue_);
    keepAwake_ = std::make_unique<KeepAwake>(*powerAssertions_);
    reachable_ = std::make_unique<ReachableKeeper>(*powerAssertions_, *powerSource_);

    state_ = StateLocation::make(config_.stateDirectory);
    identity_ = HostIdentity::load(state_);

    // Besides the settings, the action chords further down are read from this backend, so an
    // isolated run takes both from its own folder.
    std::shared_ptr<SettingsBackend> backend;
    if (state_.isolated)
        backend = std::make_shared<JSONFileBackend>(state_.directory / StateLocation::settingsFileName);
    else
        backend = std::make_shared<UserDefaultsBackend>();
    settings_ = std::make_shared<HostSettings>(backend);
    // Tests whether an override is present, not its value: an override holding false still enters
    // here and stores false, while an absent one leaves the stored setting alone.
    if (config_.allowNewDevicesOverride) {
        // Stored like any user change, so it outlasts this run.
        if (!state_.isolated)
            log.warning("--allow-new-devices changes the stored setting for this user; it stays ",
                        *config_.allowNewDevicesOverride ? "on" : "off", " after this run");
        settings_->setAllowNewDevices(*config_.allowNewDevicesOverride);
    }

    trust_ = std::make_shared<TrustStore>(state_.directory / "devices.json",
                                          state_.tokenStore([platform = platform_] { return platform->makeSecretStore(); }));
    trust_->removeOrphanTokens();

    DisplayManager::Provider provider = [platform = platform_] { return platform->queryDisplays(); };
    if (config_.fakeSecondDisplay) provider = DisplayManager::withDebugDisplay(provider);
    displays_ = std::make_shared<DisplayManager>(provider);

    // The encoders look the factory up when they are made, which is after this.
    if (auto sessions = platform_->hardwareJPEGSessions()) setDefaultHardwareJPEGSessionFactory(std::move(sessions));

    hostQueue_ = std::make_unique<SerialQueue>("app.norvale.host");
    // Stays empty when there is no main display, and makeInput gets it that way. A 1920 by 1080
    // display at the origin gives (960, 540).
    std::optional<Point> center;
    if (auto main = displays_->main()) center = main->bounds.center();
    input_ = platform_->makeInput(config_, center, *hostQueue_, mainQueue_);
    // Desktops differ in the shortcuts of their overview, launcher and search; the user's own chords win.
    hostQueue_->post([injector = input_.injector, chords = ActionChords::fromSettings(*backend)]() mutable {
        injector->setActionChords(std::move(chords));
    });

    clipboard_ = platform_->makeClipboard(config_.pasteboardName);
    apps_ = platform_->makeApps(*mainQueue_);

    // The test pattern wins when both flags are set. Without either, the platform is asked again
    // at every call, so a permission granted during the run is noticed.
    if (config_.testPattern)
        captureAllowed_ = [] { return true; };
    else if (config_.simulateNoCapture)
        captureAllowed_ = [] { return false; };
    else
        captureAllowed_ = [platform = platform_] { return platform->screenCaptureAllowed(); };

    // A test pattern ignores the permission. Otherwise the caller passes it in, and a refusal
    // yields a placeholder source instead of a null one.
    makeFrameSource_ = [pattern = config_.testPattern, platform = platform_](
                           bool allowed, const DisplayDescriptor&) -> std::shared_ptr<FrameSource> {
        if (pattern) return std::make_shared<FixtureFrameSource>(*pattern);
        if (allowed) return platform->makeScreenSource();
        return std::make_shared<PlaceholderSource>();
    };

    if (config_.testAudio)
        makeAudioSource_ = [] { return std::make_shared<ToneAudioSource>(); };
    else
        makeAudioSource_ = [platform = platform_] { return platform->makeScreenAudioSource(); };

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
    deps.screenLocked = [platform = platform_] { return platform->screenLocked(); };
    deps.mainQueue = mainQueue_;
    deps.input = InputHandler::make(input_.injector, input_.sink);
    // The devices are told what the views show: one answer for the whole host.
    deps.input.isTrusted = [weak = weak_from_this()] {
        auto self = weak.lock();
        return self && self->inputTrusted();
    };
    deps.makeAudioSource = makeAudioSource_;
    deps.virtualDisplays = virtualDisplays_;
    deps.perfLog = PerfLog::open(config_.perfLog);
    deps.makeAdvertiser = [platform = platform_] { return platform->makeAdvertiser(); };
    deps.makePathMonitor = [platform = platform_](asio::io_context& io) { return platform->makePathMonitor(io); };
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
    // When the platform has no watcher, the only reload requested here is the one after a virtual
    // display is removed.
    if (auto watcher = platform_->makeDisplayWatcher()) displays_->startObserving(std::move(watcher), *mainQueue_);

    virtualDisplays_->onRemove = [weak] {
        if (auto self = weak.lock()) self->displays_->reload();
    };

    CaptureExclusions::shared().setOnChange([weak] {
        if (auto self = weak.lock()) self->server_->captureExclusionsChanged();
    });

    // The work is posted, so the setter that triggered it returns before anything is broadcast.
    // The set is locked a second time inside because it may have gone while the work was queued.
    // Each change posts its own broadcast; three quick changes give three.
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

    // The queue is captured by itself so that the watcher's callback never holds a strong
    // reference to the set; it is locked only on the main queue, where the key map is reloaded.
    layoutWatch_ = platform_->watchKeyboardLayout(input_, [weak, queue = mainQueue_] {
        queue->post([weak] {
            if (auto self = weak.lock()) self->input_.reloadKeyMap();
        });
    });

    // This first poll records the starting permissions before the timer runs; with nothing to
    // compare against, it broadcasts nothing.
    pollPermissions();
    permissionTimer_.start(permissionPollInterval, [weak] {
        if (auto self = weak.lock()) self->pollPermissions();
    });

    // Applies the stored mode once. The settings callback above leaves the keeper alone, so a
    // later change must set the mode itself.
    reachable_->setMode(settings_->stayReachable());

    server_->start();
}

// The simulation flag is tested first and overrides a real grant. Both the poll and the server's
// isTrusted callback use this answer, which keeps them in agreement.
bool AppServices::inputTrusted() const { return !config_.simulateNoAccessibility && input_.isTrusted(); }

// Comparing the pair as a whole gives one broadcast even if both permissions change between polls.
// Going from {true, false} to {true, true} broadcasts once, and the next equal poll is silent.
// onPermissionsPolled runs every time, changed or not.
void AppServices::pollPermissions() {
    std::pair<bool, bool> now{inputTrusted(), captureAllowed_()};
    if (lastPermissions_ && *lastPermissions_ != now && onBroadcastState) onBroadcastState();
    lastPermissions_ = now;
    if (onPermissionsPolled) onPermissionsPolled();
}

}  // namespace norvale
