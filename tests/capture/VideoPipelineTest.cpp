#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <mutex>
#include <utility>
#include <nlohmann/json.hpp>

#include "capture/PerfLog.hpp"
#include "capture/VideoPipeline.hpp"
#include "kit/Log.hpp"
#include "support/TestServers.hpp"

using namespace norvale;

namespace {

class FakeSink : public VideoSink {
public:
    struct Sent {
        VideoHeader header;
        Bytes image;
        Completion completion;
    };
    void sendVideo(const VideoHeader& header, SharedBytes image, Completion completion) override {
        sent.push_back({header, Bytes(image.view().begin(), image.view().end()), std::move(completion)});
    }
    std::size_t queuedBytes() const override { return queued; }
    bool isClosed() const override { return false; }

    std::vector<Sent> sent;
    std::size_t queued = 0;
};

class FakeSource : public FrameSource {
public:
    void start(const DisplayDescriptor& d, int w, int h, int fps) override {
        display = d;
        starts.push_back({w, h, fps});
    }
    void reconfigure(int w, int h, int fps) override { reconfigures.push_back({w, h, fps}); }
    void updateExclusions() override {}
    void stop() override { stopped = true; }
    void emit(const CapturedFrame& frame) { deliver(frame); }

    struct Call {
        int w, h, fps;
        bool operator==(const Call&) const = default;
    };
    DisplayDescriptor display;
    std::vector<Call> starts, reconfigures;
    bool stopped = false;
};

DisplayDescriptor displayOf(std::uint32_t id, int w, int h) {
    DisplayDescriptor d;
    d.id = id;
    d.name = "Test " + std::to_string(id);
    d.pixelWidth = w;
    d.pixelHeight = h;
    return d;
}

// A pipeline on a real host queue with a fake connection, fake sources, a hand-set clock and an
// encode queue that runs only when the test says so.
struct Harness {
    SerialQueue queue{"test.host"};
    std::shared_ptr<FakeSink> sink = std::make_shared<FakeSink>();
    std::vector<std::shared_ptr<FakeSource>> sources;
    std::vector<bool> madeAllowed;
    bool allowed = true;
    double now = 100;
    std::uint64_t frameNow = 5'000'000'000;
    std::mutex encodeLock;
    std::deque<std::function<void()>> encodes;
    std::shared_ptr<VideoPipeline> pipeline;

    // Sources are made whenever a test asks unless it gives them a pace (seconds apart on `now`).
    explicit Harness(std::shared_ptr<PerfLog> perfLog = nullptr, int parallelEncodes = 1, double sourceInterval = 0) {
        VideoPipeline::Environment env{
            [this] { return now; },
            [this] { return frameNow; },
            [this](std::function<void()> work) {
                std::lock_guard g(encodeLock);
                encodes.push_back(std::move(work));
            },
            false,
        };
        VideoPipeline::Options options;
        options.sessionID = 7;
        options.perfLog = std::move(perfLog);
        options.encoderKind = "imageIO";
        options.parallelEncodes = parallelEncodes;
        options.sourceInterval = sourceInterval;
        pipeline = VideoPipeline::create(
            queue, sink,
            [this](bool ok, const DisplayDescriptor&) {
                madeAllowed.push_back(ok);
                sources.push_back(std::make_shared<FakeSource>());
                return sources.back();
            },
            [this] { return allowed; }, options, env);
    }
    ~Harness() {
        queue.sync([&] {
            pipeline->stop();
            pipeline.reset();
        });
    }
    template <typename F> auto on(F&& f) { return queue.sync(std::forward<F>(f)); }
    VideoPipeline& p() { return *pipeline; }

    void configure(const DisplayDescriptor& d, StreamSettings s = {}) { on([&] { p().configure(d, s); }); }
    // A frame of the given size from the current source, handed over on the host queue.
    void frame(int w, int h, std::uint64_t displayTime = 1'000'000'000) {
        auto buffer = PixelBuffers::make(w, h).value();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w * 4; ++x) buffer->row(y)[x] = std::uint8_t(x * 7 + y);
        sources.back()->emit({buffer, displayTime, displayTime + 2'000'000});
        on([] {});
    }
    std::size_t queuedEncodes() {
        std::lock_guard g(encodeLock);
        return encodes.size();
    }
    // Runs the encode jobs queued so far, then lets their send steps run.
    void runEncodes() {
        std::deque<std::function<void()>> jobs;
        {
            std::lock_guard g(encodeLock);
            jobs.swap(encodes);
        }
        for (auto& job : jobs) job();
        on([] {});
    }
    // Runs one queued encode job, the `index`-th of those waiting, and lets its send step run.
    void runEncode(std::size_t index) {
        std::function<void()> job;
        {
            std::lock_guard g(encodeLock);
            job = std::move(encodes.at(index));
            encodes.erase(encodes.begin() + std::ptrdiff_t(index));
        }
        job();
        on([] {});
    }
    void sendFrame(int w, int h) {
        frame(w, h);
        runEncodes();
    }
};

struct LogCapture {
    LogCapture() {
        setLogSink([this](LogLevel level, std::string_view category, std::string_view message) {
            if (category != "video") return;
            std::lock_guard g(lock);
            lines.push_back({level, std::string(message)});
        });
    }
    ~LogCapture() { setLogSink(nullptr); }
    std::vector<std::pair<LogLevel, std::string>> take() {
        std::lock_guard g(lock);
        return std::exchange(lines, {});
    }
    std::mutex lock;
    std::vector<std::pair<LogLevel, std::string>> lines;
};

}  // namespace

TEST(VideoPipelineTest, TargetSizeForEveryPresetAndCap) {
    struct Case {
        int w, h;
        StreamQuality quality;
        int autoIndex, maxW, maxH;
        FrameSizing::Size expected;
    };
    using Q = StreamQuality;
    const Case cases[] = {
        {2880, 1800, Q::balanced, 4, 0, 0, {1920, 1200}},
        {2880, 1800, Q::high, 4, 0, 0, {2560, 1600}},
        {2880, 1800, Q::low, 4, 0, 0, {1280, 800}},
        {2880, 1800, Q::automatic, 4, 0, 0, {1920, 1200}},
        {2880, 1800, Q::automatic, 2, 0, 0, {1600, 1000}},
        {2880, 1800, Q::automatic, 0, 0, 0, {1280, 800}},
        {2880, 1800, Q::balanced, 4, 1000, 0, {1000, 625}},
        {2880, 1800, Q::balanced, 4, 0, 500, {800, 500}},
        {2880, 1800, Q::high, 4, 2000, 1000, {1600, 1000}},
        {3024, 1964, Q::balanced, 4, 0, 0, {1920, 1247}},
        {1512, 982, Q::high, 4, 0, 0, {1512, 982}},
        {1512, 982, Q::balanced, 4, 0, 0, {1512, 982}},
        {1512, 982, Q::low, 4, 0, 0, {1280, 831}},
        {1512, 982, Q::automatic, 0, 0, 0, {1280, 831}},
        {0, 0, Q::balanced, 4, 0, 0, {16, 16}},
        {1920, -5, Q::balanced, 4, 0, 0, {16, 16}},
        {4000, 10, Q::low, 4, 0, 0, {1280, 16}},
    };
    for (const auto& c : cases) {
        StreamSettings s;
        s.quality = c.quality;
        s.maxW = c.maxW;
        s.maxH = c.maxH;
        AutoQuality a;
        a.index = c.autoIndex;
        EXPECT_EQ(VideoPipeline::targetSize(displayOf(1, c.w, c.h), s, a), c.expected)
            << c.w << "x" << c.h << " preset " << int(c.quality) << " index " << c.autoIndex;
    }
    EXPECT_EQ(VideoPipeline::targetSize(std::nullopt, {}, {}), (FrameSizing::Size{16, 16}));
}

TEST(VideoPipelineTest, SendsHeaderFieldsAndDropsOlderFramesForTheNewest) {
    Harness h;
    h.configure(displayOf(42, 128, 80));
    ASSERT_EQ(h.sources.size(), 1u);
    EXPECT_EQ(h.sources[0]->starts, (std::vector<FakeSource::Call>{{128, 80, 30}}));
    EXPECT_EQ(h.on([&] { return h.p().encodeQueueName(); }), "app.norvale.encode.7");

    h.frame(128, 80);  // goes to the encoder at once
    h.frame(128, 80);  // waits
    h.frame(256, 160);  // replaces the waiting one
    EXPECT_EQ(h.on([&] { return h.p().stats().droppedLatest; }), 1);
    h.runEncodes();
    h.runEncodes();  // the newest, scaled down to the target
    ASSERT_EQ(h.sink->sent.size(), 2u);
    for (std::uint32_t i = 0; i < 2; ++i) {
        const auto& header = h.sink->sent[i].header;
        EXPECT_EQ(header, (VideoHeader{i, 42, 128, 80, VideoHeader::jpeg, 0}));
        EXPECT_TRUE(StreamJPEGEncoder::isBaselineJPEG(h.sink->sent[i].image));
    }
    auto stats = h.on([&] { return h.p().stats(); });
    EXPECT_EQ(stats.framesSent, 2);
    EXPECT_EQ(stats.bytesSent, std::int64_t(h.sink->sent[0].image.size() + h.sink->sent[1].image.size()));
    EXPECT_DOUBLE_EQ(stats.jpegQuality, 0.65);
    EXPECT_FALSE(stats.encoder.empty());

    // The send confirmation measures from the earlier frame time to now on the frame clock.
    h.frameNow = 1'000'000'000 + 30'000'000;
    h.on([&] { h.sink->sent[0].completion(true); });
    stats = h.on([&] { return h.p().stats(); });
    EXPECT_DOUBLE_EQ(stats.captureToSendMs, 30.0);
    EXPECT_DOUBLE_EQ(stats.pipelineMs, 28.0);
    // A failed send and a frame time after now change nothing / count as 0.
    h.on([&] { h.sink->sent[1].completion(false); });
    EXPECT_DOUBLE_EQ(h.on([&] { return h.p().stats().captureToSendMs; }), 30.0);
}

// A send waiting for the network keeps only the frame's times: its pixels go back to the source
// (a capture source reuses a handful of buffers) as soon as a newer frame replaces it.
TEST(VideoPipelineTest, ASendWaitingForTheNetworkHoldsNoPixels) {
    Harness h;
    h.configure(displayOf(1, 64, 48));
    auto buffer = PixelBuffers::make(64, 48).value();
    std::weak_ptr<const PixelBuffer> first = buffer;
    h.sources.back()->emit({std::move(buffer), 1'000'000'000, 1'002'000'000});
    h.on([] {});
    h.runEncodes();
    h.sendFrame(64, 48);
    ASSERT_EQ(h.sink->sent.size(), 2u);  // neither completion has run
    EXPECT_TRUE(first.expired());
}

TEST(VideoPipelineTest, DeviceThatNeverAcksFillsTheWindowAndFramesExpire) {
    LogCapture log;
    Harness h;
    h.configure(displayOf(1, 64, 40));
    h.now = 100;
    h.sendFrame(64, 40);
    h.now = 101;
    h.sendFrame(64, 40);
    ASSERT_EQ(h.sink->sent.size(), 2u);

    h.frame(64, 40);
    h.frame(64, 40);
    auto stats = h.on([&] { return h.p().stats(); });
    EXPECT_EQ(stats.windowFull, 2);  // once per pump while full
    EXPECT_EQ(stats.droppedLatest, 1);
    EXPECT_EQ(h.queuedEncodes(), 0u);

    h.now = 102.0;  // exactly 2 s is not yet expired; the first statistics line comes now
    h.on([&] { h.p().tick(); });
    EXPECT_EQ(h.on([&] { return h.p().stats().expired; }), 0);
    auto lines = log.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, LogLevel::info);
    EXPECT_EQ(lines[0].second.rfind("session 7: 64x40 2.0 fps, encode ", 0), 0u) << lines[0].second;
    EXPECT_NE(lines[0].second.find(" ms, 2 frames, dropped-for-newer 1, window-full 2, backlog 0, expired 0"),
              std::string::npos)
        << lines[0].second;

    h.now = 102.5;
    h.on([&] { h.p().tick(); });
    EXPECT_EQ(h.on([&] { return h.p().stats().expired; }), 1);
    EXPECT_EQ(h.on([&] { return h.p().autoQuality().backlogEvents; }), 1);
    lines = log.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, LogLevel::error);
    EXPECT_EQ(lines[0].second, "session 7: frame(s) 0 not acked within 2 s; dropping from the window");

    // The window has room again: the waiting frame goes out.
    h.runEncodes();
    ASSERT_EQ(h.sink->sent.size(), 3u);
    EXPECT_EQ(h.sink->sent[2].header.seq, 2u);

    // Two frames expiring in one tick: one line, one congestion event.
    h.now = 110;
    h.on([&] { h.p().tick(); });
    EXPECT_EQ(h.on([&] { return h.p().stats().expired; }), 3);
    EXPECT_EQ(h.on([&] { return h.p().autoQuality().backlogEvents; }), 2);
    lines = log.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].second, "session 7: frame(s) 1,2 not acked within 2 s; dropping from the window");
}

TEST(VideoPipelineTest, BacklogLimitFollowsTheSmoothedFrameSize) {
    struct Case {
        std::size_t queued;
        double avg;
        bool goes;
    };
    const Case cases[] = {
        {300'000, 150'000, false},
        {300'000, 250'000, true},
        {256'000, 0, true},
        {256'001, 0, false},
    };
    for (const auto& c : cases) {
        Harness h;
        h.configure(displayOf(1, 64, 40));
        h.sink->queued = c.queued;
        h.on([&] { h.p().setAvgFrameBytesForTesting(c.avg); });
        h.frame(64, 40);
        auto stats = h.on([&] { return h.p().stats(); });
        EXPECT_EQ(h.queuedEncodes(), c.goes ? 1u : 0u) << c.queued << " / " << c.avg;
        EXPECT_EQ(stats.backlog, c.goes ? 0 : 1);
        EXPECT_EQ(h.on([&] { return h.p().autoQuality().backlogEvents; }), c.goes ? 0 : 1);
        if (!c.goes) {
            // Waiting frames go at the next pump once the backlog drains.
            h.sink->queued = 0;
            h.on([&] { h.p().tick(); });
            EXPECT_EQ(h.queuedEncodes(), 1u);
        }
    }
}

TEST(VideoPipelineTest, ConfigureKeepsOrReplacesTheSourceAndController) {
    Harness h;
    StreamSettings automatic;
    automatic.quality = StreamQuality::automatic;
    const auto display = displayOf(3, 2880, 1800);
    h.configure(display, automatic);
    h.sendFrame(1920, 1200);
    ASSERT_EQ(h.sink->sent.size(), 1u);
    h.on([&] { h.p().autoQualityForTesting().index = 2; });

    // Same values: same source reconfigured, window emptied, newest frame out again, auto kept.
    h.configure(display, automatic);
    ASSERT_EQ(h.sources.size(), 1u);
    EXPECT_EQ(h.sources[0]->reconfigures, (std::vector<FakeSource::Call>{{1600, 1000, 30}}));
    EXPECT_EQ(h.on([&] { return h.p().autoQuality().index; }), 2);
    EXPECT_TRUE(h.on([&] { return h.p().flow().inFlight.empty(); }));
    h.runEncodes();
    ASSERT_EQ(h.sink->sent.size(), 2u);
    EXPECT_EQ(h.sink->sent[1].header.width, 1600);
    EXPECT_EQ(h.sink->sent[1].header.seq, 1u);

    // refresh while a frame waits keeps the waiting one.
    h.frame(1920, 1200, 111);
    h.frame(1920, 1200, 222);
    h.on([&] { h.p().refresh(); });
    EXPECT_EQ(h.on([&] { return h.p().stats().droppedLatest; }), 0);

    // A new preset resets the controller; the source stays.
    StreamSettings high;
    high.quality = StreamQuality::high;
    h.configure(display, high);
    EXPECT_EQ(h.sources.size(), 1u);
    EXPECT_EQ(h.on([&] { return h.p().autoQuality().index; }), 4);

    // A new display replaces the source, which starts clean.
    h.configure(displayOf(4, 1280, 800), high);
    ASSERT_EQ(h.sources.size(), 2u);
    EXPECT_TRUE(h.sources[0]->stopped);
    EXPECT_EQ(h.sources[1]->starts, (std::vector<FakeSource::Call>{{1280, 800, 30}}));
    EXPECT_FALSE(h.on([&] { return h.p().hasPending(); }));

    // The permission no longer matching the source's kind replaces it as well.
    h.allowed = false;
    h.configure(displayOf(4, 1280, 800), high);
    ASSERT_EQ(h.sources.size(), 3u);
    EXPECT_EQ(h.madeAllowed, (std::vector<bool>{true, true, false}));
    EXPECT_TRUE(h.on([&] { return h.p().usingPlaceholder(); }));
    h.allowed = true;
    h.on([&] { h.p().replaceSource(); });
    EXPECT_EQ(h.sources.size(), 4u);
    EXPECT_FALSE(h.on([&] { return h.p().usingPlaceholder(); }));

    // A virtual display is never captured.
    auto virt = displayOf(9, 640, 480);
    virt.isVirtual = true;
    h.configure(virt, high);
    EXPECT_EQ(h.madeAllowed.back(), false);
}

// A device toggling its stream as fast as it can: sources are made no faster than their pace, for
// the newest request only, and a stop lets go of the running source and of a waiting one at once.
TEST(VideoPipelineTest, TogglingTheStreamMakesSourcesAtTheirPaceForTheNewestRequest) {
    Harness h(nullptr, 1, 0.25);
    h.configure(displayOf(1, 64, 40));
    ASSERT_EQ(h.sources.size(), 1u);
    for (int i = 0; i < 1000; ++i) {
        h.on([&] { h.p().stop(); });
        h.configure(displayOf(1 + std::uint32_t(i % 2), 64, 40));
    }
    EXPECT_EQ(h.sources.size(), 1u);
    EXPECT_TRUE(h.sources[0]->stopped);
    EXPECT_EQ(h.sources[0].use_count(), 1) << "the pipeline still holds its stopped source";
    EXPECT_TRUE(h.on([&] { return h.p().streaming() && h.p().sourceWanted() && !h.p().hasSource(); }));

    // The tick makes the waiting source once its turn has come, for the last display asked for.
    h.now += 0.2;
    h.on([&] { h.p().tick(); });
    EXPECT_EQ(h.sources.size(), 1u);
    h.now += 0.05;
    h.on([&] { h.p().tick(); });
    ASSERT_EQ(h.sources.size(), 2u);
    EXPECT_EQ(h.sources[1]->display.id, 2u);
    EXPECT_EQ(h.sources[1]->starts, (std::vector<FakeSource::Call>{{64, 40, 30}}));
    h.sendFrame(64, 40);
    ASSERT_EQ(h.sink->sent.size(), 1u);
    EXPECT_EQ(h.sink->sent[0].header.displayID, 2u);

    // Stopped while a source waits for its turn: none is made later.
    h.now += 0.1;
    h.on([&] { h.p().stop(); });
    h.configure(displayOf(1, 64, 40));
    h.on([&] { h.p().stop(); });
    h.now += 1;
    h.on([&] { h.p().tick(); });
    EXPECT_EQ(h.sources.size(), 2u);
    EXPECT_FALSE(h.on([&] { return h.p().hasSource() || h.p().sourceWanted(); }));
    EXPECT_EQ(h.sources[1].use_count(), 1);

    // After a pause the next stream starts at once.
    h.configure(displayOf(1, 64, 40));
    EXPECT_EQ(h.sources.size(), 3u);
}

TEST(VideoPipelineTest, FrameInTheEncoderWhenTheStreamChangesIsNotSent) {
    Harness h;
    h.configure(displayOf(1, 64, 40));
    h.frame(64, 40);
    ASSERT_EQ(h.queuedEncodes(), 1u);

    // Switch display while the frame is being encoded: it must not go out as display 2.
    h.configure(displayOf(2, 32, 20));
    h.runEncodes();
    EXPECT_TRUE(h.sink->sent.empty());
    EXPECT_FALSE(h.on([&] { return h.p().encoding(); }));

    // Stop and restart around an encode: dropped too, and no sequence number is used.
    h.frame(32, 20);
    ASSERT_EQ(h.queuedEncodes(), 1u);
    h.on([&] { h.p().stop(); });
    h.configure(displayOf(2, 32, 20));
    h.runEncodes();
    EXPECT_TRUE(h.sink->sent.empty());

    h.sendFrame(32, 20);
    ASSERT_EQ(h.sink->sent.size(), 1u);
    EXPECT_EQ(h.sink->sent[0].header, (VideoHeader{0, 2, 32, 20, VideoHeader::jpeg, 0}));

    // Frames of a replaced source are ignored.
    auto old = h.sources.front();
    old->emit({PixelBuffers::make(64, 40).value(), 1, 1});
    h.on([] {});
    EXPECT_FALSE(h.on([&] { return h.p().hasPending(); }));

    // A pipeline released while its frame is in the encoder: the job does nothing.
    h.on([&] { h.p().ack(0); });
    h.frame(32, 20);
    ASSERT_EQ(h.queuedEncodes(), 1u);
    h.on([&] { h.pipeline.reset(); });
    h.runEncodes();
    EXPECT_EQ(h.sink->sent.size(), 1u);
    h.pipeline = VideoPipeline::create(h.queue, h.sink, nullptr, [] { return true; }, {});
}

// Encodes that overlap finish in any order, yet frames leave in the order they were captured,
// never more of them on the way than the window allows, and none of a stream that changed.
TEST(VideoPipelineTest, OverlappingEncodesKeepCaptureOrderAndTheWindow) {
    Harness h(nullptr, 2);
    h.configure(displayOf(1, 64, 40));
    h.frame(64, 40, 1'000'000'000);
    h.frame(64, 40, 2'000'000'000);
    EXPECT_EQ(h.queuedEncodes(), 2u);  // both encode at once
    EXPECT_TRUE(h.on([&] { return h.p().encoding(); }));
    h.frame(64, 40, 3'000'000'000);  // no third encoder: waits
    EXPECT_EQ(h.queuedEncodes(), 2u);

    h.runEncode(1);  // the later frame finishes first and waits for the earlier one
    EXPECT_TRUE(h.sink->sent.empty());
    EXPECT_EQ(h.queuedEncodes(), 1u);  // its encoder is free, but it still counts as on the way
    h.runEncode(0);
    ASSERT_EQ(h.sink->sent.size(), 2u);
    EXPECT_EQ(h.sink->sent[0].header.seq, 0u);
    EXPECT_EQ(h.sink->sent[1].header.seq, 1u);
    h.frameNow = 4'000'000'000;
    h.on([&] { h.sink->sent[0].completion(true); });
    EXPECT_DOUBLE_EQ(h.on([&] { return h.p().stats().captureToSendMs; }), 3000.0) << "the first capture went first";

    // Two frames on the way fill the window; an ack lets exactly one more into the encoder.
    auto stats = h.on([&] { return h.p().stats(); });
    EXPECT_GE(stats.windowFull, 1);
    EXPECT_EQ(h.queuedEncodes(), 0u);
    h.on([&] { h.p().ack(0); });
    EXPECT_EQ(h.queuedEncodes(), 1u);
    h.frame(64, 40);
    EXPECT_EQ(h.queuedEncodes(), 1u) << "one in flight and one encoding already fill the window";
    h.on([&] { h.p().ack(1); });
    EXPECT_EQ(h.queuedEncodes(), 2u);

    // A new stream while both encode: neither goes out, whatever order they finish in, and no
    // sequence number is used up.
    h.configure(displayOf(2, 32, 20));
    h.runEncode(1);
    h.runEncode(0);
    EXPECT_EQ(h.sink->sent.size(), 2u);
    EXPECT_FALSE(h.on([&] { return h.p().encoding(); }));
    h.sendFrame(32, 20);
    ASSERT_EQ(h.sink->sent.size(), 3u);
    EXPECT_EQ(h.sink->sent[2].header, (VideoHeader{2, 2, 32, 20, VideoHeader::jpeg, 0}));
}

// The pipeline, and then its queue, go away while a frame is in the encoder (as when the host
// shuts down): the finished encode must hand its result to nobody, not post into the gone queue.
TEST(VideoPipelineTest, EncodeOutlivingThePipelineAndItsQueueTouchesNeither) {
    auto queue = std::make_unique<SerialQueue>("test.host");
    std::function<void()> job;
    std::function<void()> duringEncode;
    VideoPipeline::Environment env{
        [&] {
            if (duringEncode) std::exchange(duringEncode, nullptr)();
            return 100.0;
        },
        [] { return std::uint64_t(5'000'000'000); },
        [&](std::function<void()> work) { job = std::move(work); },
        false,
    };
    auto source = std::make_shared<FakeSource>();
    auto pipeline = VideoPipeline::create(
        *queue, std::make_shared<FakeSink>(), [&](bool, const DisplayDescriptor&) { return source; },
        [] { return true; }, {}, env);
    queue->sync([&] { pipeline->configure(displayOf(1, 32, 20), {}); });
    source->emit({PixelBuffers::make(32, 20).value(), 1, 1});
    queue->sync([] {});
    ASSERT_TRUE(job);

    // Once the job has begun: the session ends, the host lets go of the pipeline, then of its queue.
    duringEncode = [&] {
        queue->sync([&] {
            pipeline->stop();
            pipeline.reset();
        });
        queue.reset();
    };
    job();
    EXPECT_FALSE(queue);
}

TEST(VideoPipelineTest, AutoQualityStepsDownOnCongestionAndBackUpWhenHealthy) {
    LogCapture log;
    Harness h;
    StreamSettings automatic;
    automatic.quality = StreamQuality::automatic;
    h.configure(displayOf(1, 2880, 1800), automatic);
    h.on([&] { h.p().tick(); });  // opens the controller's window
    h.on([&] {
        h.p().autoQualityForTesting().backlogEvents = 2;
    });
    h.now += 1.0;
    h.on([&] { h.p().tick(); });
    EXPECT_EQ(h.on([&] { return h.p().autoQuality().index; }), 3);
    EXPECT_EQ(h.on([&] { return h.p().target(); }), (FrameSizing::Size{1600, 1000}));
    EXPECT_EQ(h.sources[0]->reconfigures, (std::vector<FakeSource::Call>{{1600, 1000, 30}}));
    auto lines = log.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].second, "auto quality → q=0.650000 cap=1600 rtt=0.0ms");

    // A slow round trip measured from acks steps down again, without a size change.
    h.sendFrame(1600, 1000);
    h.now += 0.2;
    h.on([&] { h.p().ack(0); });
    EXPECT_NEAR(h.on([&] { return *h.p().autoQuality().rtt; }), 0.2, 1e-9);
    h.now += 1.0;
    h.on([&] { h.p().tick(); });
    EXPECT_EQ(h.on([&] { return h.p().autoQuality().index; }), 2);
    EXPECT_EQ(h.sources[0]->reconfigures.size(), 1u);
    lines = log.take();
    ASSERT_EQ(lines.size(), 2u);  // plus the first statistics line
    EXPECT_EQ(lines[0].second, "auto quality → q=0.550000 cap=1600 rtt=200.0ms");

    // Three healthy windows step up.
    h.on([&] { h.p().autoQualityForTesting().rtt = 0.01; });
    for (int i = 0; i < 3; ++i) {
        h.now += 1.0;
        h.on([&] { h.p().tick(); });
    }
    EXPECT_EQ(h.on([&] { return h.p().autoQuality().index; }), 3);
    EXPECT_EQ(h.on([&] { return h.p().stats().jpegQuality; }), 0.65);

    // Round-trip times that are negative (an ack for a frame "sent later") are not used.
    h.sendFrame(1600, 1000);
    h.now -= 5;
    h.on([&] { h.p().ack(1000); });
    EXPECT_DOUBLE_EQ(h.on([&] { return *h.p().autoQuality().rtt; }), 0.01);
    EXPECT_TRUE(h.on([&] { return h.p().flow().inFlight.empty(); }));
}

TEST(VideoPipelineTest, FrameRateWindowsAndPerfRecords) {
    test::TempDir dir;
    const auto path = dir.file("perf.jsonl");
    { std::ofstream(path) << "{\"kept\":1}\n"; }
    auto perfLog = PerfLog::open(path);
    ASSERT_TRUE(perfLog && perfLog->hasHandle());
    Harness h(perfLog);
    h.configure(displayOf(1, 32, 20));
    // An even 30 frames a second: the first window counts the frame that closes it too.
    for (int i = 0; i <= 60; ++i) {
        h.now = 100 + i / 30.0;
        h.sendFrame(32, 20);
        h.on([&] { h.p().ack(std::uint32_t(i)); });
        if (i == 30) {
            EXPECT_NEAR(h.on([&] { return h.p().stats().fps; }), 31, 1e-6);
        }
    }
    EXPECT_NEAR(h.on([&] { return h.p().stats().fps; }), 30, 1e-6);
    h.frameNow = 1'000'000'000 + 12'000'000;
    h.on([&] { h.sink->sent[5].completion(true); });
    h.now = 200;
    h.on([&] { h.p().tick(); });

    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "{\"kept\":1}");
    auto frame = nlohmann::json::parse(lines[1]);
    std::vector<std::string> keys;
    for (auto& [k, v] : frame.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"bytes", "captureToSendMs", "encodeMs", "h", "kind", "pipelineMs", "q",
                                              "seq", "session", "ts", "w"}));
    EXPECT_EQ(frame["kind"], "frame");
    EXPECT_EQ(frame["seq"], 5);
    EXPECT_EQ(frame["session"], 7);
    EXPECT_EQ(frame["w"], 32);
    EXPECT_DOUBLE_EQ(frame["captureToSendMs"].get<double>(), 12.0);
    EXPECT_TRUE(frame["ts"].is_number_integer());
    auto stats = nlohmann::json::parse(lines[2]);
    EXPECT_EQ(stats["kind"], "stats");
    EXPECT_EQ(stats["frames"], 61);
    EXPECT_DOUBLE_EQ(stats["fps"].get<double>(), 30.0);
}

TEST(VideoPipelineTest, PerfLogWithoutPathOrFile) {
    EXPECT_EQ(PerfLog::open(std::nullopt), nullptr);
    test::TempDir dir;
    auto broken = PerfLog::open(dir.file("missing/perf.jsonl"));
    ASSERT_TRUE(broken);
    EXPECT_FALSE(broken->hasHandle());
    broken->write({{"kind", "frame"}});  // ignored
    auto fresh = PerfLog::open(dir.file("new.jsonl"));
    fresh->write({{"name", std::string("\xff")}});  // not serializable: nothing written
    fresh->write({{"kind", "stats"}});
    std::ifstream in(dir.file("new.jsonl"));
    std::string line, rest;
    std::getline(in, line);
    EXPECT_EQ(nlohmann::json::parse(line)["kind"], "stats");
    EXPECT_FALSE(std::getline(in, rest));
}
