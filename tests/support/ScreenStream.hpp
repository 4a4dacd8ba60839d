#pragma once
// The pieces of a video stream from an X screen to a client over loopback TCP that the end-to-end
// test and the stream benchmark share. Header-only and free of the test framework, so that the
// benchmarks can use it without the test support library.
#include <asio/ip/tcp.hpp>
#include <future>
#include <memory>
#include <string>

#include "capture/VideoPipeline.hpp"
#include "kit/NorvaleConnection.hpp"
#include "kit/SerialQueue.hpp"
#include "linux/x11/ScreenCaptureSource.hpp"

namespace norvale::test {

// Listens on 127.0.0.1 at a port of the system's choosing and accepts one connection on `queue`.
class LoopbackAcceptor {
public:
    explicit LoopbackAcceptor(SerialQueue& queue)
        : acceptor_(queue.context(), asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
        auto promise = std::make_shared<std::promise<asio::ip::tcp::socket>>();
        accepted = promise->get_future();
        acceptor_.async_accept([promise](const std::error_code& ec, asio::ip::tcp::socket s) {
            if (!ec) promise->set_value(std::move(s));
        });
    }
    asio::ip::tcp::endpoint endpoint() const { return acceptor_.local_endpoint(); }

    std::future<asio::ip::tcp::socket> accepted;

private:
    asio::ip::tcp::acceptor acceptor_;
};

// Fixed keys each way, as a finished sign-in would have set them.
inline void setFixedKeys(SerialQueue& hostQueue, NorvaleConnection& host, SerialQueue& clientQueue,
                         NorvaleConnection& client) {
    SymmetricKey a, b;
    a.fill(1);
    b.fill(2);
    hostQueue.sync([&] { host.setKeys(a, b); });
    clientQueue.sync([&] { client.setKeys(b, a); });
}

// A pipeline that captures the X screen `displayName` and sends to `host`, capture always allowed.
// Call it on `hostQueue`.
inline std::shared_ptr<VideoPipeline> screenPipeline(SerialQueue& hostQueue, std::shared_ptr<NorvaleConnection> host,
                                                     std::string displayName, VideoPipeline::Options options) {
    return VideoPipeline::create(
        hostQueue, std::make_shared<ConnectionVideoSink>(std::move(host)),
        [displayName](bool, const DisplayDescriptor&) {
            ScreenCaptureSource::Options o;
            o.displayName = displayName;
            return std::make_shared<ScreenCaptureSource>(o);
        },
        [] { return true; }, std::move(options));
}

// Stops and lets go of the pipeline, closes both ends, and returns the pipeline's figures.
inline StreamStats endStream(SerialQueue& hostQueue, std::shared_ptr<VideoPipeline>& pipeline, NorvaleConnection& host,
                             SerialQueue& clientQueue, NorvaleConnection& client) {
    auto stats = hostQueue.sync([&] {
        auto s = pipeline->stats();
        pipeline->stop();
        pipeline.reset();
        host.close(false);
        return s;
    });
    clientQueue.sync([&] { client.close(false); });
    return stats;
}

}  // namespace norvale::test
