#pragma once
// An application model for view tests: no services, a platform that answers and does nothing, a
// main queue the test turns by hand, and a fixed clock.
#include <QTest>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "app/AppModel.hpp"
#include "app/AppServices.hpp"
#include "kit/BrowserPairURL.hpp"
#include "kit/PairURL.hpp"
#include "server/HostServer.hpp"
#include "server/ServerSnapshot.hpp"
#include "support/IsolatedConfig.hpp"
#include "support/ManualMainQueue.hpp"
#include "support/Samples.hpp"
#include "support/TestPlatform.hpp"
#include "support/TestServers.hpp"
#include "ui/shell/QtMainQueue.hpp"

namespace norvale::test {

inline AppModel::Date fixedNow() { return AppModel::Date(std::chrono::seconds(1'800'000'000)); }

inline std::shared_ptr<AppModel> makeModel() {
    return AppModel::make(std::make_shared<ManualMainQueue>(), std::make_shared<TestPlatform>(), fixedNow);
}

// Real services in an isolated state folder, on any free loopback port, with no display, DNS-SD,
// browser gateway or system power services: a host as a view that acts through it needs one. The
// model that views it shares `platform`; `adjust` may change the configuration first.
inline std::shared_ptr<AppServices> isolatedServices(const std::string& stateDirectory,
                                                     std::shared_ptr<MainQueue> mainQueue,
                                                     std::shared_ptr<HostPlatform> platform,
                                                     const std::function<void(AppConfig&)>& adjust = {}) {
    AppConfig config = isolatedConfig(stateDirectory);
    if (adjust) adjust(config);
    return AppServices::make(config, std::move(mainQueue), std::move(platform));
}

// A model on Qt's main queue attached to started isolated services: a real host on loopback that
// a view drives.
struct LiveHost {
    LiveHost() {
        auto mainQueue = std::make_shared<QtMainQueue>();
        auto platform = std::make_shared<TestPlatform>();
        services = isolatedServices(dir.path(), mainQueue, platform);
        model = AppModel::make(mainQueue, platform);
        model->attach(services);
        services->start();
    }
    TempDir dir;
    std::shared_ptr<AppServices> services;
    std::shared_ptr<AppModel> model;
};

// Stops the services' host server and waits, turning Qt's event loop, until it says it has stopped.
inline bool stopHost(AppServices& services) {
    auto stopped = std::make_shared<std::promise<void>>();
    services.server()->stop([stopped] { stopped->set_value(); });
    auto done = stopped->get_future();
    return QTest::qWaitFor([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000);
}

// A listening server on port 47800 with two addresses and live links, as a person sees it at rest.
inline ServerSnapshot listeningServer() {
    ServerSnapshot s = ServerSnapshot::empty(fixedNow());
    s.listening = true;
    s.port = 47800;
    s.addresses = {"192.168.1.20", "fd7a:115c:a1e0::5"};
    s.pairURL = PairURL{.hostID = "2F1C8A0B", .name = "Studio", .addresses = s.addresses, .port = 47800,
                        .secret = Bytes(32, 0x5A)}
                    .url();
    s.qrExpiresAt = fixedNow() + std::chrono::seconds(754);
    s.webListening = true;
    s.webPort = 47880;
    const BrowserPairURL browser{.address = "192.168.1.20", .port = 47880, .hostID = "2F1C8A0B", .secret = Bytes(32, 0x5A)};
    s.browserAddress = browser.origin();
    s.browserPairURL = browser.string();
    return s;
}

}  // namespace norvale::test
