// What a signed-in device on 127.0.0.2 can ask of the host as fast as it can, beside other devices on
// 127.0.0.1: answers it may never take, work for a busy main thread, and a stream it starts and stops
// over and over. The host does a bounded amount of work for it, closes it when it does not read,
// slows it down when it asks for more than the main thread carries out, and the others go on.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>

#include "capture/VideoPipeline.hpp"
#include "capture/VirtualDisplayProviding.hpp"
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
        written_.push_back(text);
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
    std::vector<std::string> written() {
        std::lock_guard lock(mutex_);
        return written_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
    bool open_ = true;
    int reads_ = 0;
    std::vector<std::string> written_;
};

// Applications that count what they are asked: one running application (pid 10) with an icon of
// `iconBytes`, which every command finds done at once, and any other pid not found.
class CountingApps final : public AppsProviding {
public:
    explicit CountingApps(size_t iconBytes = 0) {
        if (iconBytes > 0) app_.icon = std::string(iconBytes, 'i');
    }
    std::vector<AppInfo> runningApps() override {
        ++lists;
        return {app_};
    }
    void perform(AppCommand, int32_t pid, std::function<void(AppCommandResult)> completion) override {
        ++performed;
        completion(pid == app_.pid ? AppCommandResult::done() : AppCommandResult::notFound());
    }
    std::atomic<int> lists{0}, performed{0};

private:
    AppInfo app_{10, "Editor", "org.example.editor", false, false, std::nullopt};
};

// Extended displays that this desktop cannot make: the requests are counted and refused.
class CountingDisplays final : public VirtualDisplayProviding {
public:
    bool isAvailable() override { return true; }
    void acquire(const ExtendRequest&, std::function<void(ExtendResult)> completion) override {
        ++acquired;
        completion(ExtendError::unsupported());
    }
    void release(const std::string&, int64_t, double) override {}
    void abandon(const ExtendRequest&) override {}
    void removeAll() override {}
    std::atomic<int> acquired{0};
};

// Returns once `queue` has run what was posted to it before.
void passMain(MainQueue& queue) {
    std::promise<void> done;
    queue.post([&] { done.set_value(); });
    done.get_future().wait();
}

// The fixture's main queue, whose thread the test can hold still as a busy one would be while work
// piles up behind it; it counts the work posted and not yet started.
class HeldMainQueue final : public MainQueue {
public:
    explicit HeldMainQueue(std::shared_ptr<MainQueue> inner) : inner_(std::move(inner)) {}
    void post(std::function<void()> work) override {
        ++state_->waiting;
        inner_->post([state = state_, work = std::move(work)] {
            --state->waiting;
            work();
        });
    }
    ScheduledWorkHandle postAfter(Duration delay, std::function<void()> work) override {
        return inner_->postAfter(delay, std::move(work));
    }
    bool isCurrent() const override { return inner_->isCurrent(); }
    DescriptorWatchHandle watchReadable(int fd, std::function<void()> readable) override {
        return inner_->watchReadable(fd, std::move(readable));
    }

    void hold() {
        {
            std::lock_guard lock(state_->mutex);
            state_->held = true;
        }
        inner_->post([state = state_] {
            std::unique_lock lock(state->mutex);
            state->changed.wait(lock, [&] { return !state->held; });
        });
    }
    void release() {
        std::lock_guard lock(state_->mutex);
        state_->held = false;
        state_->changed.notify_all();
    }
    int waiting() const { return state_->waiting; }
    // Returns once everything posted before has run.
    void drain() { passMain(*inner_); }

private:
    struct State {
        std::atomic<int> waiting{0};
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false;
    };
    std::shared_ptr<MainQueue> inner_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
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

// Returns once the main queue, and then the host queue, have run what was posted to them before.
void settle(test::HostFixture& host) {
    passMain(*host.main);
    host.queue.sync([] {});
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

// A device that asks for a 1 MiB applications list again and again and never reads the answers is
// closed once its unsent answers reach the connection's bound; another device's pings go on meanwhile.
TEST(SignedInFlood, ADeviceThatDoesNotReadItsAnswersIsClosed) {
    test::CapturedLog log;
    auto apps = std::make_shared<CountingApps>(1 << 20);
    test::HostFixture host;
    host.deps.apps = apps;
    host.start();
    auto otherToken = host.trustDevice("other");
    auto other = host.signedInByToken("other", otherToken);
    auto floodToken = host.trustDevice("flood");
    test::SealedPeer flood(attacker, host.port, "flood", floodToken, AuthMethod::token, 4096);
    ASSERT_TRUE(flood.signedIn());

    // One request per list, each answered before the next is asked, so the count of answers is known:
    // far more than the bound holds, yet bounded if the host never closes.
    const int bound = int(NorvaleConnection::maxQueuedDataBytes >> 20);
    int asked = 0;
    for (; asked < 2 * bound + 32 && !flood.socket().closedByPeer(); ++asked) {
        const int before = apps->lists;
        if (!flood.send(R"({"t":"apps_get"})")) break;
        test::waitUntil([&] { return apps->lists > before || flood.socket().closedByPeer(); });
        // The next request is a new one once this answer has come back to the host.
        settle(host);
        // Often enough that the other device never looks idle to the host.
        if (asked % 4 == 0) untilPong(*other, asked);
    }
    EXPECT_TRUE(test::waitUntil([&] { return flood.socket().closedByPeer(); })) << asked << " answers queued";
    EXPECT_GT(asked, bound / 2) << "closed before its answers could have filled the bound";
    EXPECT_EQ(log.count("peer does not read what it asked for"), 1u) << log.text;
    EXPECT_TRUE(host.waitOnHost([](const ServerSnapshot& s) { return s.authenticated().size() == 1; }));
    untilPong(*other, -1);
}

// A device that sends application commands with 256 KiB answers and never reads them: once the
// bound of them have answers waiting to go, the host reads nothing more from it (its sends stall),
// so the answers cannot pile up, and it is not closed; another device's pings go on.
TEST(SignedInFlood, ADeviceThatDoesNotTakeTheAnswersOfItsCommandsIsHeldNotClosed) {
    const int bound = HostSession::maxMainThreadCommands;
    test::CapturedLog log;
    auto apps = std::make_shared<CountingApps>(256 << 10);
    test::HostFixture host;
    host.deps.apps = apps;
    host.start();
    auto other = host.signedInByToken("other", host.trustDevice("other"));
    test::SealedPeer flood(attacker, host.port, "flood", host.trustDevice("flood"), AuthMethod::token, 4096);
    ASSERT_TRUE(flood.signedIn());

    // Far past the connection's bound of unsent bytes if every one were answered; each padded, so
    // that they soon fill what the kernel holds for a reader that stopped.
    const int count = 4 * int(NorvaleConnection::maxQueuedDataBytes >> 18);
    const std::string command = R"({"t":"app_activate","pid":10,"pad":")" + std::string(16 << 10, 'p') + R"("})";
    // A send that the host leaves unread for half a second fails.
    timeval patience{0, 500000};
    ::setsockopt(flood.socket().fd(), SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    int sent = 0;
    while (sent < count && flood.send(command)) ++sent;
    EXPECT_LT(sent, count) << "the host took every command";
    // Besides the bound, what the kernel took before the peer's window closed, and the one waiting.
    EXPECT_LE(apps->performed, 2 * bound) << sent << " sent";
    untilPong(*other, 1);
    EXPECT_FALSE(flood.socket().closedByPeer());
    EXPECT_EQ(log.count("peer does not read what it asked for"), 0u) << log.text;
}

// A device that asks for an 8 MiB clipboard again and again and reads slowly: a read waits until the
// previous answer has left the host, the requests made meanwhile share the next one, and the
// device, never closed, gets the newest text once it has taken the last. Until it reads, the host
// holds one answer for it, however often it asks.
TEST(SignedInFlood, ASlowReaderOfALargeClipboardGetsTheNewestTextAndStays) {
    test::CapturedLog log;
    // Twenty answers of it would be far past the connection's bound.
    const size_t size = 8 << 20;
    auto clipboard = std::make_shared<GatedClipboard>(std::string(size, 'a'));
    auto apps = std::make_shared<CountingApps>();
    test::HostFixture host;
    host.deps.clipboard = clipboard;
    host.deps.apps = apps;
    host.start();
    test::SealedPeer reader(attacker, host.port, "reader", host.trustDevice("reader"), AuthMethod::token, 4096);
    ASSERT_TRUE(reader.signedIn());

    for (char newest : {'b', 'c'}) {
        SCOPED_TRACE(newest);
        const int reads = clipboard->reads();
        ASSERT_TRUE(reader.send(R"({"t":"clipboard_get"})"));
        ASSERT_TRUE(test::waitUntil([&] { return clipboard->reads() == reads + 1; }));
        // The answer is on its way: the requests below come after it, not while the read runs.
        settle(host);
        clipboard->writeText(std::string(size, newest));
        const int performed = apps->performed;
        for (int i = 0; i < 20; ++i) ASSERT_TRUE(reader.send(R"({"t":"clipboard_get"})"));
        // Handled in order after the requests, on the main thread after any read they made.
        ASSERT_TRUE(reader.send(R"({"t":"app_hide","pid":10})"));
        ASSERT_TRUE(test::waitUntil([&] { return apps->performed == performed + 1; }));
        EXPECT_EQ(clipboard->reads(), reads + 1);

        std::vector<std::string> texts, others;
        auto take = [&](const Bytes& json) {
            auto type = NorvaleJSON::messageType(json).value_or("?");
            if (type == "state") return;
            if (type != "clipboard") return others.push_back(type);
            auto content = NorvaleJSON::decode<ClipboardContent>(json);
            texts.push_back(content.s ? content.s->substr(0, 1) + " x " + std::to_string(content.s->size()) : "none");
        };
        while (texts.size() < 2) {
            auto json = reader.nextJSON();
            ASSERT_TRUE(json) << "closed or silent after " << texts.size() << " answers";
            take(*json);
        }
        // Nothing more was asked since: after the other answer comes the pong.
        ASSERT_TRUE(reader.send(R"({"t":"ping","id":1})"));
        while (others.empty() || others.back() != "pong") {
            auto json = reader.nextJSON();
            ASSERT_TRUE(json);
            take(*json);
        }
        const auto answer = [&](char c) { return std::string(1, c) + " x " + std::to_string(size); };
        EXPECT_EQ(texts, (std::vector<std::string>{answer(char(newest - 1)), answer(newest)}));
        EXPECT_EQ(others, (std::vector<std::string>{"apps", "pong"}));
        EXPECT_EQ(clipboard->reads(), reads + 2);
    }
    EXPECT_EQ(log.count("peer does not read what it asked for"), 0u) << log.text;
}

// What the services were asked to do.
struct Calls {
    int performed = 0, lists = 0, reads = 0, writes = 0, acquired = 0;
    bool operator==(const Calls&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Calls& c) {
    return out << "performed " << c.performed << ", lists " << c.lists << ", reads " << c.reads << ", writes "
               << c.writes << ", displays asked " << c.acquired;
}

// A started host whose main thread the test can hold still, with services that count what they are
// asked; the main thread is let go before the host ends.
struct HeldHost {
    std::shared_ptr<GatedClipboard> clipboard = std::make_shared<GatedClipboard>("old");
    std::shared_ptr<CountingApps> apps = std::make_shared<CountingApps>();
    std::shared_ptr<CountingDisplays> displays = std::make_shared<CountingDisplays>();
    test::HostFixture host;
    std::shared_ptr<HeldMainQueue> main = std::make_shared<HeldMainQueue>(host.main);

    HeldHost() {
        host.deps.mainQueue = main;
        host.deps.clipboard = clipboard;
        host.deps.apps = apps;
        host.deps.virtualDisplays = displays;
        host.start();
    }
    ~HeldHost() { main->release(); }
    Calls calls() const {
        return Calls{apps->performed, apps->lists, clipboard->reads(), int(clipboard->written().size()),
                     displays->acquired};
    }
};

// A device sends a thousand of one command while the main thread is busy. Requests for the same
// answer share it and a newer clipboard text takes the waiting one's place; of the commands that each
// take the main thread a while, the bound is under way, one more waits in the session and the host
// reads nothing more from the device meanwhile. Another device is answered; once the main thread is
// free, every command is carried out, in order, and the flooding device stays.
TEST(SignedInFlood, WorkWaitingForTheMainThreadStaysWithinTheBound) {
    const int bound = HostSession::maxMainThreadCommands;
    const auto times = [](std::vector<std::string> answers, int count) {
        std::vector<std::string> all;
        for (int i = 0; i < count; ++i) all.insert(all.end(), answers.begin(), answers.end());
        return all;
    };
    struct Case {
        std::string name;
        int count;
        std::function<std::string(int)> command;
        // Whether the device outruns the main thread: its input is held.
        bool slowed;
        Calls calls;
        // What the device hears once the main thread is free; absent where it depends on timing.
        std::optional<std::vector<std::string>> answers;
    };
    const std::vector<Case> cases{
        {"app_hide of no process", 1000, [](int) { return R"({"t":"app_hide","pid":999999})"; }, true,
         {.performed = 1000, .lists = 1000}, times({"notice", "apps"}, 1000)},
        {"app_activate", 1000, [](int) { return R"({"t":"app_activate","pid":10})"; }, true,
         {.performed = 1000, .lists = 1000}, times({"apps"}, 1000)},
        // The answer of a request replaced meanwhile is dropped, so the notices depend on timing.
        {"extend, two sizes in turn", 1000,
         [](int i) { return R"({"t":"extend","w":)" + std::to_string(800 + i % 2) + R"(,"h":600,"hiDPI":false})"; },
         true, {.acquired = 1000}, std::nullopt},
        {"as many app commands as the bound", bound, [](int) { return R"({"t":"app_hide","pid":10})"; }, false,
         {.performed = bound, .lists = bound}, times({"apps"}, bound)},
        {"apps_get", 1000, [](int) { return R"({"t":"apps_get"})"; }, false, {.lists = 1}, times({"apps"}, 1)},
        {"clipboard_get", 1000, [](int) { return R"({"t":"clipboard_get"})"; }, false, {.reads = 1},
         times({"clipboard"}, 1)},
        {"clipboard_set", 1000, [](int i) { return R"({"t":"clipboard_set","s":"text )" + std::to_string(i) + R"("})"; },
         false, {.writes = 1}, times({"notice"}, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each refused display is logged.
        test::CapturedLog log;
        HeldHost held;
        auto& host = held.host;
        auto& main = held.main;
        auto other = host.signedInByToken("other", host.trustDevice("other"));
        test::SealedPeer flood(attacker, host.port, "flood", host.trustDevice("flood"), AuthMethod::token);
        ASSERT_TRUE(flood.signedIn());

        main->hold();
        // The device reads what it is sent as it goes, as devices do (the host holds one that does not
        // take the answers of its commands), until the pong for ping 2; the sends of a slowed device
        // wait for the host to read them.
        std::mutex seenLock;
        std::vector<std::string> answers;
        std::vector<int> pongs;
        std::thread reading([&] {
            for (;;) {
                auto json = flood.nextJSON();
                if (!json) {
                    if (flood.socket().closedByPeer()) return;
                    continue;
                }
                auto message = nlohmann::json::parse(*json);
                std::lock_guard lock(seenLock);
                if (message["t"] == "pong") pongs.push_back(message["id"]);
                else if (message["t"] != "state") answers.push_back(message["t"]);
                if (!pongs.empty() && pongs.back() == 2) return;
            }
        });
        std::atomic<int> sent{0};
        std::thread sending([&] {
            while (sent < c.count && flood.send(c.command(sent))) ++sent;
            if (!c.slowed) flood.send(R"({"t":"ping","id":1})");
        });
        struct Release {
            HeldMainQueue& main;
            test::SealedPeer& flood;
            std::thread &sending, &reading;
            ~Release() {
                main.release();
                if (sending.joinable()) sending.join();
                ::shutdown(flood.socket().fd(), SHUT_RDWR);
                if (reading.joinable()) reading.join();
            }
        } release{*main, flood, sending, reading};
        if (c.slowed) {
            ASSERT_TRUE(test::waitUntil([&] { return main->waiting() >= bound; }));
        } else {
            ASSERT_TRUE(test::waitUntil([&] {
                std::lock_guard lock(seenLock);
                return !pongs.empty();
            }));
        }
        untilPong(*other, 1);
        // Beside the device's own, at most a snapshot for the views and the release of an extended display.
        EXPECT_LE(main->waiting(), bound + 2);
        EXPECT_FALSE(flood.socket().closedByPeer());

        main->release();
        sending.join();
        ASSERT_EQ(sent, c.count);
        EXPECT_TRUE(test::waitUntil([&] { return held.calls() == c.calls; })) << held.calls();
        // Every answer is on its way before the pong.
        settle(host);
        ASSERT_TRUE(flood.send(R"({"t":"ping","id":2})"));
        reading.join();
        if (c.answers) {
            EXPECT_EQ(answers, *c.answers);
        }
        EXPECT_EQ(held.calls(), c.calls);
        if (c.name == "clipboard_set") {
            EXPECT_EQ(held.clipboard->written(), std::vector<std::string>{"text 999"});
        }
    }
}

// Application commands a device sent before its session ended are carried out once the main thread
// gets to them, as the device asked, also the one that waited in the session past the bound; an
// extended display asked for then is not made, as nobody would use it.
TEST(SignedInFlood, CommandsOfASessionThatEndedAreCarriedOutButNoDisplayIsMade) {
    const int bound = HostSession::maxMainThreadCommands;
    HeldHost held;
    auto& host = held.host;
    auto& main = held.main;
    const auto signedIn = [&](size_t count) {
        return host.waitOnHost([count](const ServerSnapshot& s) { return s.authenticated().size() == count; });
    };
    const auto leftToken = host.trustDevice("left"), replacedToken = host.trustDevice("replaced");

    main->hold();
    test::SealedPeer left(attacker, host.port, "left", leftToken, AuthMethod::token);
    ASSERT_TRUE(left.signedIn());
    ASSERT_TRUE(left.sendRepeated({R"({"t":"app_hide","pid":10})"}, 3));
    ASSERT_TRUE(left.send(R"({"t":"extend","w":800,"h":600,"hiDPI":false})"));
    // The device leaves: the end of its stream follows what it sent.
    ::shutdown(left.socket().fd(), SHUT_WR);
    ASSERT_TRUE(signedIn(0));
    test::SealedPeer replaced(attacker, host.port, "replaced", replacedToken, AuthMethod::token);
    ASSERT_TRUE(replaced.signedIn());
    // In one write: the host reads the one past the bound with the others.
    ASSERT_TRUE(replaced.sendRepeated({R"({"t":"app_hide","pid":10})"}, bound + 1));
    ASSERT_TRUE(test::waitUntil([&] { return main->waiting() >= 4 + bound; }));
    host.queue.sync([] {});
    // The same device signs in again: the host ends the session it replaces.
    test::SealedPeer again(attacker, host.port, "replaced", replacedToken, AuthMethod::token);
    ASSERT_TRUE(again.signedIn());
    ASSERT_TRUE(test::waitUntil([&] { return replaced.socket().closedByPeer(); }));

    main->release();
    EXPECT_TRUE(test::waitUntil([&] { return held.apps->performed == 3 + bound + 1; })) << held.calls();
    settle(host);
    EXPECT_EQ(held.calls(), Calls{.performed = 3 + bound + 1});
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
