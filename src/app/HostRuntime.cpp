/*
 * Starts and stops one run of the host. start() settles the port, builds the services, attaches
 * the model and installs the in-use handler before the services start, so that the first changes
 * they cause already find a listener. The settings follower comes last and ends in the same in-use
 * update. stop() works through the server's own stop and finishes on the main queue.
 */
#include "app/HostRuntime.hpp"

#include "app/AppModel.hpp"
#include "app/AppServices.hpp"
#include "app/HostPlatform.hpp"
#include "app/InUseHandler.hpp"
#include "app/SettingsFollower.hpp"
#include "config/ProductInfo.hpp"
#include "kit/Log.hpp"
#include "kit/Norvale.hpp"
#include "services/HostSettings.hpp"
#include "trust/UserDefaultsBackend.hpp"

namespace norvale {

namespace {
const Logger log("app");
}

std::shared_ptr<HostRuntime> HostRuntime::make(std::shared_ptr<MainQueue> mainQueue,
                                               std::shared_ptr<HostPlatform> platform, ServicesFactory makeServices) {
    return std::shared_ptr<HostRuntime>(new HostRuntime(std::move(mainQueue), std::move(platform), std::move(makeServices)));
}

HostRuntime::HostRuntime(std::shared_ptr<MainQueue> mainQueue, std::shared_ptr<HostPlatform> platform,
                         ServicesFactory makeServices)
    : mainQueue_(std::move(mainQueue)),
      platform_(std::move(platform)),
      makeServices_(std::move(makeServices)),
      model_(AppModel::make(mainQueue_, platform_)) {
    // From here on the factory is never empty, so start() can call it unchecked; calling an empty
    // std::function would throw.
    if (!makeServices_) makeServices_ = &AppServices::make;
}

HostRuntime::~HostRuntime() = default;

void HostRuntime::start(const AppConfig& config, std::function<void(bool visible)> setGlowVisible) {
    // The services get the adjusted copy, so the port in force is the one in services_->config(),
    // not the one in `config`.
    services_ = makeServices_(applyStoredPortRule(config), mainQueue_, platform_);
    model_->attach(services_);
    // The same in-use behaviour with views or without: the glow shows, the display stays awake, the
    // desktop hears of the user's activity.
    inUse_ = InUseHandler::make(model_, platform_->makeUserActivity(), std::move(setGlowVisible));
    inUse_->install();
    services_->start();
    // Another program may change the settings file while the host runs; the model follows it.
    std::weak_ptr<InUseHandler> inUse = inUse_;
    follower_ = SettingsFollower::make(model_, mainQueue_,
                                       SettingsFollower::fileOf(services_->state().isolated, services_->state().directory),
                                       [inUse] {
                                           if (auto handler = inUse.lock()) handler->update();
                                       });
    follower_->start();
    log.info("Ombrelune ", ProductInfo::version(), " started (isolated state: ",
             services_->config().isIsolated() ? "true" : "false", ")");
}

void HostRuntime::stop(std::function<void()> stopped) {
    if (!services_) {
        stopped();
        return;
    }
    std::weak_ptr<HostRuntime> weak = weak_from_this();
    auto mainQueue = mainQueue_;
    // Whatever thread the server reports on, the rest runs on the main queue. The queue is held
    // strongly and the runtime weakly, so `stopped` is still called when the runtime is already
    // gone.
    services_->server()->stop([mainQueue, weak, stopped = std::move(stopped)] {
        mainQueue->post([weak, stopped] {
            // The stay-reachable assertion is left to end with the process.
            if (auto self = weak.lock(); self && self->services_->keepAwake().isHeld())
                self->services_->keepAwake().set(false);
            stopped();
        });
    });
}

AppConfig HostRuntime::withStoredPort(AppConfig config, std::int64_t storedPreferredPort) {
    if (config.stateDirectory || config.port != Norvale::defaultPort) return config;
    // A stored 8080 is taken, while 0 or 80 leaves the default. The upper bound also keeps the
    // cast to 16 bits from changing the value.
    if (storedPreferredPort >= 1024 && storedPreferredPort <= 65535)
        config.port = static_cast<std::uint16_t>(storedPreferredPort);
    return config;
}

AppConfig HostRuntime::applyStoredPortRule(AppConfig config) {
    // The same condition as in withStoredPort(), tested first so that the user's defaults are not
    // opened when their value could not count. The two must change together.
    if (config.stateDirectory || config.port != Norvale::defaultPort) return config;
    HostSettings defaults(std::make_shared<UserDefaultsBackend>());
    return withStoredPort(std::move(config), defaults.preferredPort());
}

}  // namespace norvale
