// A device signing in again on loopback: connect, plain hello exchange (P-256 on both ends), sealed
// token sign-in and the host's proof, until "auth_ok" arrives.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <future>

#include "BenchSignIn.hpp"
#include "kit/ClientHandshake.hpp"
#include "kit/NorvaleConnection.hpp"
#include "kit/NorvaleCrypto.hpp"
#include "server/HostServer.hpp"
#include "trust/FileSecretStore.hpp"
#include "trust/JSONFileBackend.hpp"

using namespace norvale;

namespace {

// Runs a HostServer in this process with one device already trusted, so a client can sign in by
// token without pairing first. Construction returns once the port is known, and destruction waits
// for the server to stop.
struct Host {
    Host() {
        dir = std::filesystem::temp_directory_path() / ("norvale-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        HostServerDependencies deps;
        // Port 0 lets the system pick a free port; the constructor's last step reads back which
        // one.
        deps.config.port = 0;
        deps.config.web = false;
        deps.config.bonjour = false;
        deps.config.handshakeBurst = 1'000'000'000;  // measure the exchange, not the throttle
        deps.config.handshakeInterval = 0.001;
        deps.identity = HostIdentity{"5B1E6A2C-0D7F-4E8A-9C3B-1F2E3D4C5B6A", "Bench", "Linux", "Linux"};
        deps.trust = std::make_shared<TrustStore>(dir / "devices.json",
                                                  std::make_shared<FileSecretStore>(dir / "secrets.json"));
        deps.settings = std::make_shared<HostSettings>(std::make_shared<JSONFileBackend>(dir / "settings.json"));
        deps.displays = std::make_shared<DisplayManager>([] { return std::vector<DisplayDescriptor>{}; });
        deps.addresses = [] { return std::vector<std::string>{"127.0.0.1"}; };
        token = NorvaleCrypto::randomBytes(32);
        // The store gets the same random token that the benchmark later signs in with, so both
        // ends hold the same secret.
        deps.trust->add(TrustedDevice{"bench-device", "Bench", "ios", "x", {}, {}, "qr"}, token);
        server = HostServer::make(deps, queue);
        // The port is polled on the server's own queue until it is nonzero, since clients need it
        // to connect.
        server->start();
        while (!port) port = queue.sync([&] { return server->snapshot().port.value_or(0); });
    }
    ~Host() {
        // Stopping reports back through a callback, so this thread blocks until it fires. Only
        // then is the server released, on its queue, and the folder holding its stores deleted.
        std::promise<void> done;
        server->stop([&] { done.set_value(); });
        done.get_future().wait();
        queue.sync([&] { server.reset(); });
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir;
    SerialQueue queue{"app.norvale.host"};
    std::shared_ptr<HostServer> server;
    Bytes token;
    uint16_t port = 0;
};

void BM_TokenSignIn(benchmark::State& state) {
    Host host;
    SerialQueue client("bench.client");
    std::vector<double> latencies;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!bench::signIn(client, host.port, host.token, false)) {
            state.SkipWithError("sign-in refused");
            // Leaving here keeps the refused attempt out of the latencies.
            break;
        }
        latencies.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(int64_t(latencies.size()));
    if (!latencies.empty()) {
        // Only the middle element needs its sorted place. An even count takes the upper middle: 4
        // samples give index 2, the third smallest.
        std::nth_element(latencies.begin(), latencies.begin() + long(latencies.size() / 2), latencies.end());
        state.counters["median_ms"] = latencies[latencies.size() / 2];
    }
}

}  // namespace

// Wall time sets the iteration count, because CPU time of the benchmark thread would miss work
// done on the queues.
BENCHMARK(BM_TokenSignIn)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
