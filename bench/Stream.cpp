// The video stream end to end on a live X screen, and the per-frame work behind it.
//   bench_Stream --animate DISPLAY            keeps the screen changing (run as its own process)
//   bench_Stream --stream DISPLAY SECONDS     balanced preset at 60 fps to a loopback client that
//                                             acks at once; prints one JSON line of figures
//   bench_Stream --capacity DISPLAY SECONDS [ENCODES]
//                                             the same stream with the rate cap lifted and up to
//                                             ENCODES (default 2) encodes overlapping
//   bench_Stream --multi DISPLAY SECONDS N    N such devices streaming the same display at once
// Without a mode it runs the Google Benchmark cases (encode + seal of a synthetic frame).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// X names an event type ClientMessage; the protocol's command type has that name too.
#undef ClientMessage
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "capture/StreamJPEGEncoder.hpp"
#include "capture/VideoPipeline.hpp"
#include "kit/ClientMessage.hpp"
#include "kit/NorvaleConnection.hpp"
#include "kit/Record.hpp"
#include "kit/RecordCipher.hpp"
#include "linux/x11/RandRDisplayProvider.hpp"
#include "support/ScreenStream.hpp"

using namespace norvale;
using namespace std::chrono_literals;

namespace {

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A textured background (so frames are not trivially small) with a bar and a block that move at
// every step: every captured frame differs from the one before.
int animate(const char* name) {
    Display* d = XOpenDisplay(name);
    if (!d) return 1;
    const int screen = DefaultScreen(d);
    const int w = DisplayWidth(d, screen), h = DisplayHeight(d, screen);
    Window root = RootWindow(d, screen);
    GC gc = XCreateGC(d, root, 0, nullptr);
    XImage* image = XCreateImage(d, DefaultVisual(d, screen), unsigned(DefaultDepth(d, screen)), ZPixmap, 0, nullptr,
                                 unsigned(w), unsigned(h), 32, 0);
    image->data = static_cast<char*>(std::malloc(size_t(image->bytes_per_line) * size_t(h)));
    std::uint32_t seed = 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const unsigned noise = (seed >> 24) & 0x1F;
            const unsigned r = (x * 200 / w + noise) & 0xFF, g = (y * 200 / h + noise) & 0xFF;
            const unsigned b = ((x / 40 + y / 40) % 2 ? 180 : 60) + noise;
            XPutPixel(image, x, y, (r << 16) | (g << 8) | (b & 0xFF));
        }
    Pixmap background = XCreatePixmap(d, root, unsigned(w), unsigned(h), unsigned(DefaultDepth(d, screen)));
    XPutImage(d, background, gc, image, 0, 0, 0, 0, unsigned(w), unsigned(h));
    for (unsigned step = 0;; ++step) {
        const int bx = int(step * 13 % unsigned(w)), by = int(step * 7 % unsigned(h));
        XCopyArea(d, background, root, gc, 0, 0, unsigned(w), unsigned(h), 0, 0);
        XSetForeground(d, gc, (step * 0x0A0503u) & 0xFFFFFF);
        XFillRectangle(d, root, gc, bx, 0, 48, unsigned(h));
        XFillRectangle(d, root, gc, 0, by, unsigned(w), 32);
        XSync(d, False);
        // The screen changes about 250 times a second, faster than anything reads it.
        std::this_thread::sleep_for(4ms);
    }
}

DisplayDescriptor firstDisplay(const std::string& name) {
    RandRDisplayProvider provider(name);
    auto list = provider.query();
    if (list.empty()) throw std::runtime_error("no display on " + name);
    return list.front();
}

// One device on loopback: a client that acks every frame at once, and the host's pipeline that
// streams the display to it over its own connection, as a signed-in session would.
class Device {
public:
    Device(SerialQueue& hostQueue, SerialQueue& clientQueue, const std::string& name, VideoPipeline::Options options)
        : hostQueue_(hostQueue), clientQueue_(clientQueue), listener_(hostQueue) {
        client_ = NorvaleConnection::connect(listener_.endpoint(), clientQueue);
        clientQueue.sync([&] {
            client_->setOnEvent([this, weak = std::weak_ptr<NorvaleConnection>(client_)](NorvaleConnection::Event e) {
                if (e.kind == NorvaleConnection::Event::Kind::ready) ready_.set_value();
                if (e.kind != NorvaleConnection::Event::Kind::video) return;
                ++received;
                if (auto c = weak.lock()) c->send(ClientMessage(ClientMessage::Ack{e.videoHeader.seq}));
            });
        });
        client_->start();
        host_ = NorvaleConnection::accepted(listener_.accepted.get(), hostQueue);
        hostQueue.sync([&] {
            host_->setOnEvent([this](NorvaleConnection::Event e) {
                if (e.kind != NorvaleConnection::Event::Kind::json || !pipeline_) return;
                if (auto m = ClientMessage::parse(e.bytes); m && m->get<ClientMessage::Ack>())
                    pipeline_->ack(m->get<ClientMessage::Ack>()->seq);
            });
        });
        host_->start();
        ready_.get_future().wait();
        test::setFixedKeys(hostQueue, *host_, clientQueue, *client_);
        hostQueue.sync([&] { pipeline_ = test::screenPipeline(hostQueue, host_, name, std::move(options)); });
    }

    // On the host queue. A session never asks for more than 60 fps; the capacity run does.
    void configure(const DisplayDescriptor& display, int fps = 60) {
        StreamSettings settings;
        settings.quality = StreamQuality::balanced;
        settings.fps = fps;
        pipeline_->configure(display, settings);
    }
    StreamStats stats() { return hostQueue_.sync([&] { return pipeline_->stats(); }); }
    StreamStats end() { return test::endStream(hostQueue_, pipeline_, *host_, clientQueue_, *client_); }

    std::atomic<std::int64_t> received{0};

private:
    SerialQueue& hostQueue_;
    SerialQueue& clientQueue_;
    test::LoopbackAcceptor listener_;
    std::promise<void> ready_;
    std::shared_ptr<NorvaleConnection> client_;
    std::shared_ptr<NorvaleConnection> host_;
    std::shared_ptr<VideoPipeline> pipeline_;
};

int stream(const std::string& name, double seconds) {
    const auto display = firstDisplay(name);
    char perfPath[] = "/tmp/bench-stream-XXXXXX";
    int fd = mkstemp(perfPath);
    if (fd < 0) return 1;
    ::close(fd);

    SerialQueue hostQueue("app.norvale.host");
    SerialQueue clientQueue("bench.client");
    VideoPipeline::Options options;
    options.sessionID = 1;
    options.perfLog = PerfLog::open(std::filesystem::path(perfPath));
    Device device(hostQueue, clientQueue, name, options);
    hostQueue.sync([&] { device.configure(display); });
    // Let the stream settle before measuring.
    std::this_thread::sleep_for(1s);
    const auto frames0 = device.received.load();
    const double cpu0 = cpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    const auto before = device.stats();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = cpuSeconds() - cpu0;
    const auto frames = device.received.load() - frames0;
    auto stats = device.end();

    std::vector<double> latencies;
    std::ifstream in(perfPath);
    for (std::string line; std::getline(in, line);) {
        auto j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_object() && j.value("kind", "") == "frame") latencies.push_back(j["captureToSendMs"].get<double>());
    }
    std::remove(perfPath);
    std::sort(latencies.begin(), latencies.end());
    auto pct = [&](double p) {
        return latencies.empty() ? 0.0 : latencies[std::min(latencies.size() - 1, size_t(p * double(latencies.size())))];
    };
    const auto sent = stats.framesSent - before.framesSent;
    nlohmann::json out{{"fps", double(frames) / elapsed},
                       {"cpuMsPerFrame", frames ? cpu * 1000 / double(frames) : 0.0},
                       {"bytesPerFrame", sent ? double(stats.bytesSent - before.bytesSent) / double(sent) : 0.0},
                       {"medianCaptureToSendMs", pct(0.5)},
                       {"p99CaptureToSendMs", pct(0.99)},
                       {"width", stats.width},
                       {"height", stats.height},
                       {"encoder", stats.encoder},
                       {"frames", frames}};
    std::printf("%s\n", out.dump().c_str());
    return 0;
}

// Resident memory of this process in kilobytes (shared-memory pages it touched included).
long residentKB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// Several devices streaming the same display at once, each with its own session pipeline and
// capture, as the host runs them: CPU per delivered frame and the memory each session adds.
int multi(const std::string& name, double seconds, int count) {
    const auto display = firstDisplay(name);
    SerialQueue hostQueue("app.norvale.host");
    SerialQueue clientQueue("bench.client");
    const long rss0 = residentKB();
    std::vector<std::unique_ptr<Device>> devices;
    for (int i = 0; i < count; ++i) {
        VideoPipeline::Options options;
        options.sessionID = i + 1;
        devices.push_back(std::make_unique<Device>(hostQueue, clientQueue, name, options));
    }
    hostQueue.sync([&] {
        for (auto& d : devices) d->configure(display);
    });
    std::this_thread::sleep_for(1s);
    auto delivered = [&] {
        std::int64_t n = 0;
        for (auto& d : devices) n += d->received.load();
        return n;
    };
    const auto frames0 = delivered();
    const double cpu0 = cpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = cpuSeconds() - cpu0;
    const auto frames = delivered() - frames0;
    const long rss = residentKB();
    for (auto& d : devices) d->end();
    nlohmann::json out{{"devices", count},
                       {"fpsPerDevice", double(frames) / elapsed / count},
                       {"cpuMsPerFrame", frames ? cpu * 1000 / double(frames) : 0.0},
                       {"rssMBPerSession", double(rss - rss0) / 1024.0 / count}};
    std::printf("%s\n", out.dump().c_str());
    return 0;
}

// The host's own pipeline with nothing but the machine holding it back: the capture ticks as fast
// as it can, encodes overlap on the shared encode workers, every record is sealed and sent, and
// the client acks each frame at once.
int capacity(const std::string& name, double seconds, int encodes) {
    const auto display = firstDisplay(name);
    SerialQueue hostQueue("app.norvale.host");
    SerialQueue clientQueue("bench.client");
    VideoPipeline::Options options;
    options.sessionID = 1;
    options.parallelEncodes = encodes;
    Device device(hostQueue, clientQueue, name, options);
    hostQueue.sync([&] { device.configure(display, 1000); });
    std::this_thread::sleep_for(1s);
    const auto frames0 = device.received.load();
    const double cpu0 = cpuSeconds();
    const auto before = device.stats();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = cpuSeconds() - cpu0;
    const auto n = device.received.load() - frames0;
    const auto stats = device.end();
    const auto sent = stats.framesSent - before.framesSent;
    nlohmann::json out{{"fps", double(n) / elapsed},
                       {"cpuMsPerFrame", n ? cpu * 1000 / double(n) : 0.0},
                       {"bytesPerFrame", sent ? double(stats.bytesSent - before.bytesSent) / double(sent) : 0.0},
                       {"encodes", encodes},
                       {"windowFull", stats.windowFull - before.windowFull},
                       {"droppedLatest", stats.droppedLatest - before.droppedLatest},
                       {"width", stats.width},
                       {"height", stats.height}};
    std::printf("%s\n", out.dump().c_str());
    return 0;
}

std::shared_ptr<PixelBuffer> syntheticFrame(int w, int h) {
    auto buffer = PixelBuffers::make(w, h).value();
    std::uint32_t seed = 7;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            std::uint8_t* p = buffer->row(y) + x * 4;
            p[0] = std::uint8_t(((x / 40 + y / 40) % 2 ? 180 : 60) + ((seed >> 27) & 0x1F));
            p[1] = std::uint8_t(y * 200 / h);
            p[2] = std::uint8_t(x * 200 / w);
            p[3] = 255;
        }
    return buffer;
}

void encodeAndSeal(benchmark::State& state) {
    auto frame = syntheticFrame(int(state.range(0)), int(state.range(1)));
    StreamJPEGEncoder encoder(StreamJPEGEncoder::Kind::coreImage);
    SymmetricKey key;
    key.fill(3);
    RecordCipher cipher(key);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const SharedBytes jpeg = encoder.encodeShared(*frame, 0.65);
        bytes = jpeg.size();
        benchmark::DoNotOptimize(cipher.seal(jpeg.view()).data());
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(encodeAndSeal)->Args({1920, 1080})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--animate") == 0) return animate(argv[2]);
    if (argc >= 4 && std::strcmp(argv[1], "--stream") == 0) return stream(argv[2], std::atof(argv[3]));
    if (argc >= 4 && std::strcmp(argv[1], "--capacity") == 0) {
        const int encodes = argc >= 5 ? std::atoi(argv[4]) : 2;
        if (encodes < 1) {
            std::fprintf(stderr, "--capacity needs at least 1 encode at a time\n");
            return 2;
        }
        return capacity(argv[2], std::atof(argv[3]), encodes);
    }
    if (argc >= 5 && std::strcmp(argv[1], "--multi") == 0) {
        const int count = std::atoi(argv[4]);
        if (count < 1) {
            std::fprintf(stderr, "--multi needs a device count of at least 1\n");
            return 2;
        }
        return multi(argv[2], std::atof(argv[3]), count);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
