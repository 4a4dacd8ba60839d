#pragma once
// The long-lived services of one run, built once from the launch configuration in a fixed order and
// kept until the process ends. start() connects them: display changes, capture-exclusion changes,
// settings changes, keyboard-layout changes and a permission poll all end in a call on the host
// server. Used on the main queue.
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "config/AppConfig.hpp"
#include "capture/DisplayManager.hpp"
#include "capture/FrameSource.hpp"
#include "app/AppInput.hpp"
#include "app/HostPlatform.hpp"
#include "capture/AudioSource.hpp"
#include "capture/VirtualDisplays.hpp"
#include "kit/MainQueue.hpp"
#include "kit/RepeatingTimer.hpp"
#include "kit/SerialQueue.hpp"
#include "server/HostIdentity.hpp"
#include "server/HostServer.hpp"
#include "services/AppsProviding.hpp"
#include "services/ClipboardProviding.hpp"
#include "services/HostSettings.hpp"
#include "services/KeepAwake.hpp"
#include "services/PowerAssertions.hpp"
#include "services/ReachableKeeper.hpp"
#include "trust/StateLocation.hpp"
#include "trust/TrustStore.hpp"

namespace norvale {

class AppServices : public std::enable_shared_from_this<AppServices> {
public:
    static constexpr auto permissionPollInterval = std::chrono::seconds(2);

    // Builds everything from the platform's pieces and starts nothing. `mainQueue` is where the
    // observers deliver.
    static std::shared_ptr<AppServices> make(AppConfig config, std::shared_ptr<MainQueue> mainQueue,
                                             std::shared_ptr<HostPlatform> platform);
    ~AppServices();
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    // Installs the observers, records the first permission pair, sets the stay-reachable mode and
    // starts the host server, last. Once, on the main queue.
    void start();

    // The two permissions as the whole host sees them, the views and the devices alike: the
    // configuration's overrides (a test pattern can always be captured; --simulate-no-capture and
    // --simulate-no-accessibility deny), else what the desktop allows now.
    bool captureAllowed() const { return captureAllowed_(); }
    bool inputTrusted() const;
    // The sources of the video and sound pipelines.
    std::shared_ptr<FrameSource> makeFrameSource(bool captureAllowed, const DisplayDescriptor& display) const {
        return makeFrameSource_(captureAllowed, display);
    }
    std::shared_ptr<AudioSource> makeAudioSource() const { return makeAudioSource_(); }

    // One run of the permission poll (the timer calls it every 2 s).
    void pollPermissions();

    const AppConfig& config() const { return config_; }
    const StateLocation& state() const { return state_; }
    const HostIdentity& identity() const { return identity_; }
    const std::shared_ptr<HostSettings>& settings() const { return settings_; }
    const std::shared_ptr<TrustStore>& trust() const { return trust_; }
    const std::shared_ptr<DisplayManager>& displays() const { return displays_; }
    const std::shared_ptr<KeyNameMap>& keyMap() const { return input_.keyMap; }
    const std::shared_ptr<InputSink>& sink() const { return input_.sink; }
    const std::shared_ptr<InputInjector>& injector() const { return input_.injector; }
    const std::shared_ptr<VirtualDisplays>& virtualDisplays() const { return virtualDisplays_; }
    const std::shared_ptr<HostServer>& server() const { return server_; }
    const std::shared_ptr<ClipboardProviding>& clipboard() const { return clipboard_; }
    const std::shared_ptr<AppsProviding>& apps() const { return apps_; }
    SerialQueue& hostQueue() const { return *hostQueue_; }
    MainQueue& mainQueue() const { return *mainQueue_; }
    KeepAwake& keepAwake() const { return *keepAwake_; }
    ReachableKeeper& reachable() const { return *reachable_; }
    const std::optional<std::pair<bool, bool>>& lastPermissions() const { return lastPermissions_; }

    // What the observers ask of the host server: its broadcastState() and updateWebAccess().
    std::function<void()> onBroadcastState;
    std::function<void()> onUpdateWebAccess;
    // After each run of the permission poll: the model reads its permission flags then, so the host
    // looks at the permissions on one schedule.
    std::function<void()> onPermissionsPolled;

private:
    AppServices(AppConfig config, std::shared_ptr<MainQueue> mainQueue, std::shared_ptr<HostPlatform> platform);
    void build();

    std::shared_ptr<MainQueue> mainQueue_;
    std::shared_ptr<HostPlatform> platform_;
    std::shared_ptr<VirtualDisplays> virtualDisplays_;
    // Before the keepers that hold them.
    std::shared_ptr<PowerAssertions> powerAssertions_;
    std::shared_ptr<PowerSourceWatching> powerSource_;
    std::unique_ptr<KeepAwake> keepAwake_;
    std::unique_ptr<ReachableKeeper> reachable_;
    std::optional<std::pair<bool, bool>> lastPermissions_;
    RepeatingTimer permissionTimer_{*mainQueue_};

    AppConfig config_;
    StateLocation state_;
    HostIdentity identity_;
    std::shared_ptr<HostSettings> settings_;
    std::shared_ptr<TrustStore> trust_;
    std::shared_ptr<DisplayManager> displays_;
    std::unique_ptr<SerialQueue> hostQueue_;
    AppInput input_;
    std::shared_ptr<void> layoutWatch_;
    std::shared_ptr<ClipboardProviding> clipboard_;
    std::shared_ptr<AppsProviding> apps_;
    std::function<bool()> captureAllowed_;
    std::function<std::shared_ptr<FrameSource>(bool, const DisplayDescriptor&)> makeFrameSource_;
    std::function<std::shared_ptr<AudioSource>()> makeAudioSource_;
    // After the host queue: the server goes first.
    std::shared_ptr<HostServer> server_;
};

}  // namespace norvale
