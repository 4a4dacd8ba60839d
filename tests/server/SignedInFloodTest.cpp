// What a signed-in device on 127.0.0.2 can ask of the host as fast as it can, beside other devices on
// 127.0.0.1: clipboard reads it may never take, and a stream it starts and stops over and over. The
// host does a bounded amount of work for it, closes it when it does not read, and the others go on.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "capture/VideoPipeline.hpp"
#include "kit/Messages.hpp"
#include "support/CapturedLog.hpp"
#include "support/HostFixture.hpp"
#include "support/SealedPeer.hpp"

using namespace norvale;

namespace {

constexpr const char* attacker = "127.0.0.2";

// A clipboard that counts its reads and can hold one back until the test lets it go.
class GatedClipboard final : public ClipboardProviding {
public:
    explicit GatedClipboard(std::string text) : text_(std::move(text)) {}

    std::optional<std::string> readText() override {
        std::unique_lock lock(mutex_);
        ++reads_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        return text_;
    }
    void writeText(const std::string& text) override {
        std::lock_guard lock(mutex_);
        text_ = text;
    }
    void hold() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void release() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    int reads() {
        std::lock_guard lock(mutex_);
        return reads_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
    bool open_ = true;
    int reads_ = 0;
};

// The types of the JSON messages up to the pong for ping `id`, with the clipboard texts.
struct Seen {
    std::vector<std::string> types;
    std::vector<std::string> clipboard;
};
Seen untilPong(test::Device& device, int id) {
    device.send(R"({"t":"ping","id":)" + std::to_string(id) + "}");
    Seen seen;
    for (;;) {
        auto e = device.events->next(test::Device::Kind::json);
        if (e.kind != test::Device::Kind::json) {
            ADD_FAILURE() << "closed before the pong: " << (e.error ? e.error->description() : "orderly");
            return seen;
        }
        auto message = nlohmann::json::parse(e.bytes);
        if (message["t"] == "pong" && message["id"] == id) return seen;
        seen.types.push_back(message["t"]);
        if (message["t"] == "clipboard") seen.clipboard.push_back(message["s"]);
    }
}

// A frame source that only counts: how many were made, live, and started without a stop since.
struct Counts {
    std::atomic<int> made{0}, alive{0}, running{0};
};
class CountingSource final : public FrameSource {
public:
    explicit CountingSource(Counts& counts) : counts_(counts) {
        ++counts_.made;
        ++counts_.alive;
    }
    ~CountingSource() override {
        if (running_) --counts_.running;
        --counts_.alive;
    }
    void start(const DisplayDescriptor&, int, int, int) override {
        if (!running_.exchange(true)) ++counts_.running;
    }
    void reconfigure(int, int, int) override {}
    void updateExclusions() override {}
    void stop() override {
        if (running_.exchange(false)) --counts_.running;
    }

private:
    Counts& counts_;
    std::atomic<bool> running_{false};
};

}  // namespace

// Requests made while a read runs take its answer; a request after the device's own write waits
// for one more read, which shows the write.
TEST(SignedInFlood, OneClipboardReadAtATimeAnswersTheRequestsMadeMeanwhile) {
    auto clipboard = std::make_shared<GatedClipboard>("old");
    test::HostFixture host;
    host.deps.clipboard = clipboard;
    host.start();
    auto token = host.trustDevice("reader");
    auto device = host.signedInByToken("reader", token);

    clipboard->hold();
    device->send(R"({"t":"clipboard_get"})");
    ASSERT_TRUE(test::waitUntil([&] { return clipboard->reads() == 1; }));
    for (int i = 0; i < 50; ++i) device->send(R"({"t":"clipboard_get"})");
    // The pong comes after the host has taken every one of those requests.
    EXPECT_TRUE(untilPong(*device, 1).clipboard.empty());
    clipboard->release();
    auto answer = device->expect<ClipboardContent>("clipboard");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->s, "old");
    EXPECT_TRUE(untilPong(*device, 2).clipboard.empty());
    EXPECT_EQ(clipboard->reads(), 1);

    clipboard->hold();
    device->send(R"({"t":"clipboard_get"})");
    ASSERT_TRUE(test::waitUntil([&] { return clipboard->reads() == 2; }));
    device->send(R"({"t":"clipboard_set","s":"new"})");
    device->send(R"({"t":"clipboard_get"})");
    device->send(R"({"t":"clipboard_get"})");
    EXPECT_TRUE(untilPong(*device, 3).clipboard.empty());
    clipboard->release();
    std::vector<std::string> texts;
    while (texts.size() < 2) {
        auto content = device->expect<ClipboardContent>("clipboard");
        ASSERT_TRUE(content);
        texts.push_back(content->s.value_or("(none)"));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"old", "new"}));
    EXPECT_TRUE(untilPong(*device, 4).clipboard.empty());
    EXPECT_EQ(clipboard->reads(), 3);
}

// A device that asks for a 1 MiB clipboard again and again and never reads the answers is closed
// once its unsent answers reach the connection's bound; another device's pings go on meanwhile.
TEST(SignedInFlood, ADeviceThatDoesNotReadItsClipboardAnswersIsClosed) {
    test::CapturedLog log;
    auto clipboard = std::make_shared<GatedClipboard>(std::string(1 << 20, 'c'));
    test::HostFixture host;
    host.deps.clipboard = clipboard;
    host.start();
    auto otherToken = host.trustDevice("other");
    auto other = host.signedInByToken("other", otherToken);
    auto floodToken = host.trustDevice("flood");
    test::SealedPeer flood(attacker, host.port, "flood", floodToken, AuthMethod::token, 4096);
    ASSERT_TRUE(flood.signedIn());

    // One request per read, each waited for, so the count of answers is known: far more than the
    // bound holds, yet bounded if the host never closes.
    const int bound = int(NorvaleConnection::maxQueuedDataBytes >> 20);
    int asked = 0;
    for (; asked < 2 * bound + 32 && !flood.socket().closedByPeer(); ++asked) {
        const int before = clipboard->reads();
        if (!flood.send(R"({"t":"clipboard_get"})")) break;
        test::waitUntil([&] { return clipboard->reads() > before || flood.socket().closedByPeer(); });
        // Often enough that the other device never looks idle to the host.
        if (asked % 4 == 0) untilPong(*other, asked);
    }
    EXPECT_TRUE(test::waitUntil([&] { return flood.socket().closedByPeer(); })) << asked << " answers queued";
    EXPECT_GT(asked, bound / 2) << "closed before its answers could have filled the bound";
    EXPECT_EQ(log.count("peer does not read what it asked for"), 1u) << log.text;
    EXPECT_TRUE(host.waitOnHost([](const ServerSnapshot& s) { return s.authenticated().size() == 1; }));
    untilPong(*other, -1);
}

// Thousands of stream and stream_stop pairs, in large writes and one by one: the other devices are
// answered and can sign in, and after the last stop no source is left running or alive.
TEST(SignedInFlood, TogglingTheStreamLeavesOthersAnsweredAndNothingRunning) {
    Counts counts;
    test::HostFixture host;
    host.deps.makeFrameSource = [&](bool, const DisplayDescriptor&) { return std::make_shared<CountingSource>(counts); };
    host.start();
    auto otherToken = host.trustDevice("other");
    auto other = host.signedInByToken("other", otherToken);
    auto floodToken = host.trustDevice("flood");
    test::SealedPeer flood(attacker, host.port, "flood", floodToken, AuthMethod::token);
    ASSERT_TRUE(flood.signedIn());

    constexpr int batches = 20, pairsPerBatch = 250, single = 1000;
    for (int b = 0; b < batches; ++b)
        ASSERT_TRUE(flood.sendRepeated({R"({"t":"stream"})", R"({"t":"stream_stop"})"}, pairsPerBatch));
    for (int i = 0; i < single; ++i) {
        ASSERT_TRUE(flood.send(R"({"t":"stream","display":)" + std::to_string(1 + i % 2) + "}"));
        ASSERT_TRUE(flood.send(R"({"t":"stream_stop"})"));
    }
    untilPong(*other, 1);
    auto thirdToken = host.trustDevice("third");
    auto third = host.signedInByToken("third", thirdToken);
    untilPong(*third, 2);

    ASSERT_TRUE(flood.send(R"({"t":"ping","id":3})"));
    ASSERT_TRUE(flood.next("pong"));
    EXPECT_EQ(counts.running, 0);
    EXPECT_EQ(counts.alive, 0);
    EXPECT_GE(counts.made, 1);
    // The flood's session keeps its pipeline, stopped, with no source waiting to be made.
    auto pipelines = host.queue.sync([&] {
        int waiting = 0;
        for (const auto& session : host.server->sessions("flood"))
            if (session->pipeline() && (session->pipeline()->streaming() || session->pipeline()->sourceWanted()))
                ++waiting;
        return waiting;
    });
    EXPECT_EQ(pipelines, 0);
}
