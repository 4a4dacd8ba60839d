#pragma once
// A host server on loopback built from test doubles: its state in a temporary folder, two fixed
// displays, no service publication or address watching, the main queue running in the background.
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "kit/MainQueue.hpp"
#include "server/HostServer.hpp"
#include "support/ProtocolDevice.hpp"
#include "support/TestServers.hpp"

namespace norvale::test {

class HostFixture {
public:
    explicit HostFixture(const std::function<void(AppConfig&)>& configure = {});
    ~HostFixture();
    HostFixture(const HostFixture&) = delete;
    HostFixture& operator=(const HostFixture&) = delete;

    // Builds and starts the server from `deps`; `port` is where it listens.
    void start();

    // The last snapshot the views were sent, and a wait for one that meets `condition`.
    ServerSnapshot latest();
    bool waitFor(const std::function<bool(const ServerSnapshot&)>& condition);
    // The same for the server's own snapshot on the host queue, which lists every live session.
    ServerSnapshot onHost();
    bool waitOnHost(const std::function<bool(const ServerSnapshot&)>& condition);
    std::string qrLink();
    Bytes qrSecret();

    // A device known to the trust store with a token of our choosing.
    Bytes trustDevice(const std::string& id);
    std::unique_ptr<Device> signedInByToken(const std::string& id, ByteView token);

    // What the display provider returns; change it under `screensMutex`.
    std::mutex screensMutex;
    std::vector<DisplayDescriptor> screens{{1, "Main", Rect(0, 0, 1920, 1080), 1920, 1080, true, false, false, {}},
                                           {2, "Side", Rect(1920, 0, 1280, 800), 1280, 800, false, false, false, {}}};
    TempDir dir;
    SerialQueue queue{"app.norvale.host"};
    SerialQueue client{"test.client"};
    std::shared_ptr<AsioMainQueue> main = std::make_shared<AsioMainQueue>();
    HostServerDependencies deps;
    std::shared_ptr<HostServer> server;
    uint16_t port = 0;
    std::mutex mutex;
    std::vector<ServerSnapshot> snapshots;
    std::vector<ApprovalRequest> requests;
    std::vector<int64_t> ended;
};

}  // namespace norvale::test
