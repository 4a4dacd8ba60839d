// Sealed video records through a loopback connection: what one device link can carry when the
// network is not the limit. 200 KB is a large 1080p JPEG frame.
#include <benchmark/benchmark.h>

#include <asio/ip/tcp.hpp>
#include <condition_variable>
#include <future>
#include <mutex>

#include "kit/NorvaleConnection.hpp"
#include "kit/SerialQueue.hpp"

using namespace norvale;
using asio::ip::tcp;

// Sends records in bursts of 32 from a host connection to a client connection, each on its own
// queue, and waits for every burst to arrive. The handshake is left out: both ends get fixed keys
// directly. The client's handler counts records under the mutex that the timed loop waits on.
static void BM_SealedVideoLoopback(benchmark::State& state) {
    const size_t recordSize = size_t(state.range(0));
    const int burst = 32;
    SerialQueue hostQueue("app.norvale.host");
    SerialQueue clientQueue("bench.client");
    tcp::acceptor acceptor(hostQueue.context(), tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    std::promise<tcp::socket> acceptedSocket;
    acceptor.async_accept([&](const std::error_code&, tcp::socket s) { acceptedSocket.set_value(std::move(s)); });

    std::mutex m;
    std::condition_variable cv;
    long received = 0;
    auto client = NorvaleConnection::connect(acceptor.local_endpoint(), clientQueue);
    // Set on the client's own queue and before `start`, so the handler is in place when the first
    // record arrives.
    clientQueue.sync([&] {
        client->setOnEvent([&](NorvaleConnection::Event e) {
            if (e.kind != NorvaleConnection::Event::Kind::video) return;
            std::lock_guard lock(m);
            ++received;
            cv.notify_all();
        });
    });
    client->start();
    auto host = NorvaleConnection::accepted(acceptedSocket.get_future().get(), hostQueue);
    host->start();
    SymmetricKey a{}, b{};
    a.fill(1);
    b.fill(2);
    // The keys are mirrored: the host seals with `a`, which the client opens with, and `b` serves
    // the other direction.
    host->setKeys(a, b);
    client->setKeys(b, a);
    Bytes jpeg(recordSize, 0x5A);
    VideoHeader header{};
    long sent = 0;
    for (auto _ : state) {
        for (int i = 0; i < burst; ++i) {
            header.seq = uint32_t(++sent);
            host->sendVideo(header, jpeg);
        }
        std::unique_lock lock(m);
        // Bounds what is in flight to one burst, 32 x 200,000 = 6.4 MB of payload.
        cv.wait(lock, [&] { return received == sent; });
    }
    state.SetBytesProcessed(int64_t(sent) * int64_t(recordSize));
    state.SetItemsProcessed(sent);
    host->close(false);
    client->close(false);
}
BENCHMARK(BM_SealedVideoLoopback)->Arg(200000)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
