/*
 * Assembles a real HostServer from dependencies kept in a temporary folder and drives it from a
 * test. The constructor only fills `deps`, which a test may still alter until start() builds the
 * server from them. The server's callbacks append to vectors under `mutex`, and the waits poll
 * either the last snapshot there or one taken on the host queue.
 */
#include "support/HostFixture.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "kit/NorvaleCrypto.hpp"
#include "kit/PairURL.hpp"
#include "trust/FileSecretStore.hpp"
#include "trust/JSONFileBackend.hpp"

namespace norvale::test {

HostFixture::HostFixture(const std::function<void(AppConfig&)>& configure) {
    deps.config.port = 0;
    deps.config.bonjour = false;
    deps.config.web = false;
    deps.config.stateDirectory = dir.path();
    deps.config.qrFile = dir.file("qr.txt");
    // Runs after the defaults so that a test can override them. The stores below take their paths
    // from `dir`, not from the config, so a changed state directory does not move them.
    if (configure) configure(deps.config);
    deps.identity = HostIdentity{"5B1E6A2C-0D7F-4E8A-9C3B-1F2E3D4C5B6A", "Test Host", "Linux", "Linux 6"};
    deps.trust = std::make_shared<TrustStore>(dir.file("devices.json"),
                                              std::make_shared<FileSecretStore>(dir.file("secrets-devices.json")));
    deps.settings = std::make_shared<HostSettings>(std::make_shared<JSONFileBackend>(dir.file("settings.json")));
    deps.displays = std::make_shared<DisplayManager>([this] {
        // The list is copied under the lock at each call, so a test can change the displays while
        // the server runs.
        std::lock_guard lock(screensMutex);
        return screens;
    });
    deps.addresses = [] { return std::vector<std::string>{"192.0.2.7"}; };
    deps.mainQueue = main;
    main->runInBackground();
}

void HostFixture::start() {
    server = HostServer::make(deps, queue);
    server->setOnSnapshot([this](ServerSnapshot s) {
        std::lock_guard lock(mutex);
        snapshots.push_back(std::move(s));
    });
    server->setOnApprovalRequested([this](ApprovalRequest r) {
        std::lock_guard lock(mutex);
        requests.push_back(r);
    });
    server->setOnApprovalEnded([this](int64_t id) {
        std::lock_guard lock(mutex);
        ended.push_back(id);
    });
    server->start();
    // The configured port is 0, so the real one is known only from a snapshot. A failed assertion
    // leaves start() alone, with `port` still 0, and the calling test goes on.
    ASSERT_TRUE(waitFor([](const ServerSnapshot& s) { return s.listening && s.port; }));
    port = *latest().port;
}

HostFixture::~HostFixture() {
    // There is no server if start() was not called. Otherwise it is stopped first, and the
    // fixture's reference is then dropped on the host queue, while the main queue is still
    // running.
    if (server) {
        std::promise<void> done;
        server->stop([&] { done.set_value(); });
        done.get_future().wait_for(std::chrono::seconds(10));
        queue.sync([&] { server.reset(); });
    }
    main->stop();
}

ServerSnapshot HostFixture::latest() {
    std::lock_guard lock(mutex);
    // Before the first snapshot a default one is returned, so a condition must not take its fields
    // as reported by the server.
    return snapshots.empty() ? ServerSnapshot{} : snapshots.back();
}

bool HostFixture::waitFor(const std::function<bool(const ServerSnapshot&)>& condition) {
    return waitUntil([&] { return condition(latest()); }, std::chrono::milliseconds(10000));
}

ServerSnapshot HostFixture::onHost() {
    // Needs start() to have run, since `server` is null before it.
    return queue.sync([&] { return server->snapshot(); });
}

bool HostFixture::waitOnHost(const std::function<bool(const ServerSnapshot&)>& condition) {
    return waitUntil([&] { return condition(onHost()); }, std::chrono::milliseconds(10000));
}

std::string HostFixture::qrLink() {
    std::ifstream in(*deps.config.qrFile);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// value() throws when the QR file does not hold a pairing link yet.
Bytes HostFixture::qrSecret() { return PairURL::parse(qrLink()).value().secret; }

Bytes HostFixture::trustDevice(const std::string& id) {
    Bytes token = NorvaleCrypto::randomBytes(32);
    deps.trust->add(TrustedDevice{id, "Known", "ios", "iPhone", {}, {}, "qr"}, token);
    return token;
}

std::unique_ptr<Device> HostFixture::signedInByToken(const std::string& id, ByteView token) {
    auto device = std::make_unique<Device>(client, port, id);
    // These expectations record a failure without returning, so the caller gets a device, not
    // null, even when sign-in failed.
    EXPECT_TRUE(device->hello());
    device->authToken(token);
    EXPECT_TRUE(device->expect<AuthOK>("auth_ok"));
    return device;
}

}  // namespace norvale::test
