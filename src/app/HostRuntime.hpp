#pragma once
// One run of the host, whatever face it shows: the model, the services built from the platform, the
// in-use handler, the settings follower, their start in order and their orderly stop. The headless host
// adds its signal loop (HeadlessHost), the desktop application its views (AppDelegate); everything else
// about starting and stopping lives here.
//
// Main queue only. The face that makes it keeps it for the life of the process; the handlers it
// installs hold it weakly.
#include <cstdint>
#include <functional>
#include <memory>

#include "config/AppConfig.hpp"
#include "kit/MainQueue.hpp"

namespace norvale {

class AppModel;
class AppServices;
class HostPlatform;
class InUseHandler;
class SettingsFollower;

class HostRuntime : public std::enable_shared_from_this<HostRuntime> {
public:
    using ServicesFactory =
        std::function<std::shared_ptr<AppServices>(AppConfig, std::shared_ptr<MainQueue>, std::shared_ptr<HostPlatform>)>;

    // A model at its initial values, nothing built or started. `makeServices` empty builds the real set.
    static std::shared_ptr<HostRuntime> make(std::shared_ptr<MainQueue> mainQueue, std::shared_ptr<HostPlatform> platform,
                                             ServicesFactory makeServices = {});
    ~HostRuntime();
    HostRuntime(const HostRuntime&) = delete;
    HostRuntime& operator=(const HostRuntime&) = delete;

    const std::shared_ptr<AppModel>& model() const { return model_; }
    const std::shared_ptr<HostPlatform>& platform() const { return platform_; }
    // Absent until start().
    const std::shared_ptr<AppServices>& services() const { return services_; }

    // Builds the services (after the stored-port rule), attaches the model, lets the in-use handler
    // follow it (the glow through `setGlowVisible`, absent without views), starts the services and the
    // settings follower, and logs the started line. Once.
    void start(const AppConfig& config, std::function<void(bool visible)> setGlowVisible = {});

    // Every device told "host_quit", the server stopped, the keep-awake assertion let go, then
    // `stopped` on the main queue. Before start() `stopped` runs at once.
    void stop(std::function<void()> stopped);

    // The stored-port rule: with the default port and no state directory of its own, a stored
    // preferred port inside 1024...65535 replaces the configured one; otherwise nothing changes.
    static AppConfig withStoredPort(AppConfig config, std::int64_t storedPreferredPort);
    // The same, reading "preferredPort" from the user's defaults when the rule applies.
    static AppConfig applyStoredPortRule(AppConfig config);

private:
    HostRuntime(std::shared_ptr<MainQueue> mainQueue, std::shared_ptr<HostPlatform> platform,
                ServicesFactory makeServices);

    std::shared_ptr<MainQueue> mainQueue_;
    std::shared_ptr<HostPlatform> platform_;
    ServicesFactory makeServices_;
    std::shared_ptr<AppModel> model_;
    std::shared_ptr<AppServices> services_;
    std::shared_ptr<InUseHandler> inUse_;
    std::shared_ptr<SettingsFollower> follower_;
};

}  // namespace norvale
