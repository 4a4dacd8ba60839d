/*
 * Runs the whole path of a captured frame in one process: a window animated under Xvfb is
 * captured, scaled, sent as JPEG over a loopback connection and decoded by a client that
 * acknowledges each frame. The client's callback stores frames under a mutex and wakes the test
 * thread, while the host's callback hands acks back to the pipeline. Both connections must be up
 * and keyed before the pipeline is configured, and the stream is ended before the collected frames
 * are checked.
 */
#include <gtest/gtest.h>
// After gtest: Xlib defines None as a macro.
#include <X11/Xlib.h>
// X names an event type ClientMessage; the protocol's command type has that name too.
#undef ClientMessage

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "capture/VideoPipeline.hpp"
#include "kit/ClientMessage.hpp"
#include "kit/NorvaleConnection.hpp"
#include "linux/x11/RandRDisplayProvider.hpp"
#include "linux/x11/ScreenCaptureSource.hpp"
#include "support/HostProcess.hpp"
#include "support/ScreenStream.hpp"
#include "support/TestServers.hpp"

using namespace norvale;
using namespace std::chrono_literals;

namespace {

// A window whose colour and a moving bar change all the time, drawn by a second X client.
class AnimatedWindow {
public:
    AnimatedWindow(const std::string& name, int w, int h) : display_(XOpenDisplay(name.c_str())), w_(w), h_(h) {
        if (!display_) throw std::runtime_error("cannot open " + name);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = 0x202020;
        window_ = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, unsigned(w), unsigned(h), 0,
                                CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel,
                                &attributes);
        XMapRaised(display_, window_);
        XSync(display_, False);
        // The thread starts last because run() uses the window and the sizes. From here until the
        // join only that thread makes calls on display_.
        thread_ = std::thread([this] { run(); });
    }
    ~AnimatedWindow() {
        // The flag ends the loop and the join waits for its last round, so the connection is
        // closed only after run() has freed its graphics context.
        quit_ = true;
        thread_.join();
        XCloseDisplay(display_);
    }

private:
    void run() {
        GC gc = XCreateGC(display_, window_, 0, nullptr);
        for (unsigned step = 0; !quit_; ++step) {
            // Each step adds 5 to red, 3 to green and 1 to blue, with carries, and the mask keeps
            // 24 bits: step 1 gives 0x050301, step 2 gives 0x0A0602. Neighbouring steps never
            // share a colour.
            XSetForeground(display_, gc, (step * 0x050301u) & 0xFFFFFF);
            XFillRectangle(display_, window_, gc, 0, 0, unsigned(w_), unsigned(h_));
            XSetForeground(display_, gc, 0xFFFFFF);
            // The bar moves 7 pixels a step and wraps at the window's width: with 640, step 91
            // draws at 637 and step 92 at 4.
            XFillRectangle(display_, window_, gc, int(step * 7 % unsigned(w_)), 0, 24, unsigned(h_));
            // Waits until the server has handled the drawing, so requests do not pile up.
            XSync(display_, False);
            // Pacing the drawing, not waiting for anything: roughly a display's refresh rate.
            std::this_thread::sleep_for(10ms);
        }
        XFreeGC(display_, gc);
    }

    Display* display_;
    Window window_ = 0;
    int w_, h_;
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

struct Received {
    VideoHeader header;
    std::optional<test::DecodedFrame> picture;
};

}  // namespace

TEST(StreamEndToEndTest, CapturedWindowReachesAnAckingClient) {
    test::XServer server(test::XServer::Kind::xvfb, 640, 480);
    AnimatedWindow animation(server.display(), 640, 480);
    RandRDisplayProvider provider(server.display());
    auto displays = provider.query();
    ASSERT_FALSE(displays.empty());
    const auto display = displays.front();

    SerialQueue hostQueue("app.norvale.host");
    SerialQueue clientQueue("test.client");
    test::LoopbackAcceptor listener(hostQueue);

    std::mutex lock;
    std::condition_variable changed;
    std::vector<Received> received;
    bool ready = false;

    auto client = NorvaleConnection::connect(listener.endpoint(), clientQueue);
    std::shared_ptr<VideoPipeline> pipeline;
    clientQueue.sync([&] {
        // The callback is stored in the connection, so it holds the client weakly; a shared
        // pointer here would make the connection keep itself alive.
        client->setOnEvent([&, weakClient = std::weak_ptr<NorvaleConnection>(client)](NorvaleConnection::Event e) {
            std::lock_guard g(lock);
            if (e.kind == NorvaleConnection::Event::Kind::ready) ready = true;
            if (e.kind != NorvaleConnection::Event::Kind::video) return;
            received.push_back({e.videoHeader, test::decodeJPEG(e.bytes)});
            changed.notify_all();
            if (auto c = weakClient.lock()) c->send(ClientMessage(ClientMessage::Ack{e.videoHeader.seq}));
        });
    });
    client->start();

    ASSERT_EQ(listener.accepted.wait_for(5s), std::future_status::ready);
    auto host = NorvaleConnection::accepted(listener.accepted.get(), hostQueue);
    std::atomic<int> acks{0};
    hostQueue.sync([&] {
        host->setOnEvent([&](NorvaleConnection::Event e) {
            if (e.kind != NorvaleConnection::Event::Kind::json) return;
            auto message = ClientMessage::parse(e.bytes);
            // Other messages, and acks that come before the pipeline exists, are dropped without
            // being counted.
            if (!message || !message->get<ClientMessage::Ack>() || !pipeline) return;
            ++acks;
            pipeline->ack(message->get<ClientMessage::Ack>()->seq);
        });
    });
    host->start();
    {
        std::unique_lock g(lock);
        ASSERT_TRUE(changed.wait_for(g, 5s, [&] { return ready; }) || ready);
    }
    test::setFixedKeys(hostQueue, *host, clientQueue, *client);

    const std::string displayName = server.display();
    hostQueue.sync([&] {
        VideoPipeline::Options options;
        options.sessionID = 3;
        pipeline = test::screenPipeline(hostQueue, host, displayName, options);
        StreamSettings settings;
        settings.quality = StreamQuality::low;
        settings.fps = 30;
        settings.maxW = 320;  // scaled on the way: 640x480 becomes 320x240
        pipeline->configure(display, settings);
    });

    constexpr size_t wanted = 20;
    {
        std::unique_lock g(lock);
        ASSERT_TRUE(changed.wait_for(g, 30s, [&] { return received.size() >= wanted; }))
            << "only " << received.size() << " frames arrived";
    }
    // The mutex is not held here: the client's callback takes it too, so holding it while waiting
    // for the client queue could deadlock.
    auto stats = test::endStream(hostQueue, pipeline, *host, clientQueue, *client);

    std::lock_guard g(lock);
    bool anyDifferent = false;
    for (size_t i = 0; i < received.size(); ++i) {
        const auto& r = received[i];
        SCOPED_TRACE(i);
        // Arrival index and sequence number must agree, so numbering starts at 0 and a lost,
        // repeated or reordered frame fails.
        EXPECT_EQ(r.header.seq, uint32_t(i));
        EXPECT_EQ(r.header.displayID, display.id);
        EXPECT_EQ(r.header.width, 320);
        EXPECT_EQ(r.header.height, 240);
        EXPECT_EQ(r.header.codec, VideoHeader::jpeg);
        EXPECT_EQ(r.header.flags, 0);
        ASSERT_TRUE(r.picture) << "the frame is not a JPEG";
        EXPECT_EQ(r.picture->width, 320);
        EXPECT_EQ(r.picture->height, 240);
        // One differing pair of neighbours is enough, since two captures may catch the same
        // drawing.
        if (i > 0 && received[i - 1].picture && r.picture->rgb != received[i - 1].picture->rgb) anyDifferent = true;
    }
    EXPECT_TRUE(anyDifferent) << "the animation never showed in the frames";
    // At least, not exactly: more frames may go out between the wait's end and the end of the
    // stream.
    EXPECT_GE(stats.framesSent, int64_t(wanted));
    EXPECT_GT(acks.load(), 0);
    EXPECT_EQ(stats.expired, 0);
}
