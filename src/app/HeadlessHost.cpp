#include "app/HeadlessHost.hpp"

#include <sys/signalfd.h>
#include <unistd.h>

#include <asio/posix/stream_descriptor.hpp>
#include <asio/read.hpp>
#include <csignal>
#include <cstring>

#include "app/AppModel.hpp"
#include "app/AppServices.hpp"
#include "app/InUseHandler.hpp"
#include "app/SettingsFollower.hpp"
#include "config/ProductInfo.hpp"
#include "kit/Log.hpp"
#include "kit/Norvale.hpp"
#include "linux/dbus/SessionBusCalls.hpp"
#include "linux/desktop/DesktopModelPlatform.hpp"
#include "services/HostSettings.hpp"
#include "trust/UserDefaultsBackend.hpp"

namespace norvale {

namespace {
const Logger log("app");

// The host server says goodbye to every device and closes everything, then calls `completion` on the
// host queue a quarter of a second later.
void stopServer(AppServices& services, std::function<void()> completion) {
    services.server()->stop(std::move(completion));
}
}

AppConfig HeadlessHost::withStoredPort(AppConfig config, std::int64_t storedPreferredPort) {
    if (config.stateDirectory || config.port != Norvale::defaultPort) return config;
    if (storedPreferredPort >= 1024 && storedPreferredPort <= 65535)
        config.port = static_cast<std::uint16_t>(storedPreferredPort);
    return config;
}

AppConfig HeadlessHost::applyStoredPortRule(AppConfig config) {
    if (config.stateDirectory || config.port != Norvale::defaultPort) return config;
    HostSettings defaults(std::make_shared<UserDefaultsBackend>());
    return withStoredPort(std::move(config), defaults.preferredPort());
}

void HeadlessHost::logStarted(const AppConfig& config) {
    log.info("Ombrelune ", ProductInfo::version(), " started (isolated state: ", config.isIsolated() ? "true" : "false",
             ")");
}

int HeadlessHost::run(AppConfig config) {
    auto mainQueue = std::make_shared<AsioMainQueue>();

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    int fd = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd < 0) {
        log.error("cannot watch for SIGTERM: ", std::strerror(errno));
        return 1;
    }
    asio::posix::stream_descriptor signalStream(mainQueue->context(), fd);

    // The same model the views use, so that a run without them behaves alike: in-use follows the
    // sessions, keep-awake and the stay-reachable mode follow the settings, also when another program
    // changes the settings file.
    auto model = AppModel::make(mainQueue, std::make_shared<DesktopModelPlatform>());
    auto inUse = InUseHandler::make(model, std::make_shared<ScreenSaverActivity>());
    auto services = AppServices::make(applyStoredPortRule(std::move(config)), mainQueue);
    auto follower = SettingsFollower::make(model, mainQueue,
                                           SettingsFollower::fileOf(services->state().isolated, services->state().directory),
                                           [inUse] { inUse->update(); });

    bool stopping = false;
    signalfd_siginfo info{};
    std::function<void()> waitForSignal;
    waitForSignal = [&] {
        asio::async_read(signalStream, asio::buffer(&info, sizeof info), [&](std::error_code error, std::size_t) {
            if (error) return;
            if (stopping) {
                waitForSignal();
                return;
            }
            stopping = true;
            log.info("stopping on signal ", info.ssi_signo);
            std::weak_ptr<AppServices> weak = services;
            stopServer(*services, [mainQueue, weak] {
                mainQueue->post([mainQueue, weak] {
                    if (auto services = weak.lock()) services->keepAwake().set(false);
                    mainQueue->stop();
                });
            });
            waitForSignal();
        });
    };
    waitForSignal();

    mainQueue->post([&] {
        model->attach(services);
        inUse->install();
        services->start();
        follower->start();
        logStarted(services->config());
    });
    mainQueue->run();
    signalStream.close();
    return 0;
}

}  // namespace norvale
