#pragma once
// An application model for view tests: no services, a platform that answers and does nothing, a
// main queue the test turns by hand, and a fixed clock.
#include <chrono>
#include <memory>

#include "app/AppModel.hpp"
#include "kit/BrowserPairURL.hpp"
#include "kit/PairURL.hpp"
#include "server/ServerSnapshot.hpp"
#include "support/ManualMainQueue.hpp"

namespace norvale::test {

class QuietPlatform final : public AppModelPlatform {
public:
    bool accessibilityTrusted() override { return true; }
    bool screenCaptureAllowed() override { return true; }
    LoginItemStatus loginItemStatus() override { return LoginItemStatus::notRegistered; }
    void setLoginItem(bool) override {}
    void openURL(const std::string&) override {}
    void revealApplication() override {}
    void activateApplication() override {}
};

inline AppModel::Date fixedNow() { return AppModel::Date(std::chrono::seconds(1'800'000'000)); }

inline std::shared_ptr<AppModel> makeModel() {
    return AppModel::make(std::make_shared<ManualMainQueue>(), std::make_shared<QuietPlatform>(), fixedNow);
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
