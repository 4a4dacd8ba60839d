/*
 * Checks signed-in sessions end to end: test devices send JSON commands to a running host, and the
 * replies, the session's state and the calls that reached the fake services are compared with what
 * is expected. A test puts its fakes into host.deps before start(), signs a device in by token and
 * sends commands. It then uses a ping as a fence, so that the replies sent before the pong are in
 * hand when it asserts. Session state is read on the host's queue, and work that passes through
 * the main queue needs a second fence there. Some fakes hold their answers back, so that the test
 * decides when and in what order they come.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "capture/FakeVirtualDisplayBackend.hpp"
#include "capture/PlaceholderSource.hpp"
#include "capture/VideoPipeline.hpp"
#include "capture/VirtualDisplayRegistry.hpp"
#include "capture/VirtualDisplays.hpp"
#include "input/InputHandler.hpp"
#include "input/InputInjector.hpp"
#include "kit/NorvaleConnection.hpp"
#include "kit/NorvaleCrypto.hpp"
#include "kit/PairURL.hpp"
#include "server/HostServer.hpp"
#include "services/MemoryClipboard.hpp"
#include "support/CapturedLog.hpp"
#include "support/HostFixture.hpp"
#include "support/TestServers.hpp"

using namespace norvale;
using namespace std::chrono_literals;
using Kind = NorvaleConnection::Event::Kind;
using asio::ip::tcp;

namespace {

using test::Device;

// Two known devices and a main display whose pixels are denser than its points.
class HostFixture : public test::HostFixture {
public:
    explicit HostFixture(const std::function<void(AppConfig&)>& configure = {}) : test::HostFixture(configure) {
        screens[0].pixelWidth = 2880;
        screens[0].pixelHeight = 1620;
    }
    // Both devices are trusted before the server starts, so their tokens work from the first
    // sign-in on.
    void start() {
        tokenA = trustDevice("dev-a");
        tokenB = trustDevice("dev-b");
        test::HostFixture::start();
    }
    Bytes tokenA, tokenB;
};

// Every JSON message up to the pong of a ping sent now: what the host sent in between, in order.
std::vector<nlohmann::json> drain(Device& device, int64_t mark) {
    // The pong acts as a fence: whatever the host sent before it is in the result. An answer that
    // goes through the main queue can come after the pong, which is why until() exists beside this
    // function.
    device.send("{\"t\":\"ping\",\"id\":" + std::to_string(mark) + "}");
    std::vector<nlohmann::json> seen;
    while (true) {
        auto e = device.events->next(Kind::json);
        // An event of another kind ends the wait. The caller gets what had come so far, and its
        // own expectations then show what is lacking.
        if (e.kind != Kind::json) return seen;
        auto object = nlohmann::json::parse(e.bytes.begin(), e.bytes.end());
        // Only the pong with this mark ends the drain and is left out of the result; a pong with
        // another id is kept like any other message.
        if (object["t"] == "pong" && object["id"] == mark) return seen;
        seen.push_back(object);
    }
}

// Every JSON message until `count` messages of type `t` came (replies that travel through the main queue).
std::vector<nlohmann::json> until(Device& device, const std::string& t, size_t count = 1) {
    std::vector<nlohmann::json> seen;
    size_t found = 0;
    // On success the last element is the message that completed the count, so callers may look at
    // seen.back(). Later messages stay queued for the next read.
    while (found < count) {
        auto e = device.events->next(Kind::json);
        if (e.kind != Kind::json) return seen;
        seen.push_back(nlohmann::json::parse(e.bytes.begin(), e.bytes.end()));
        if (seen.back()["t"] == t) ++found;
    }
    return seen;
}

std::vector<nlohmann::json> ofType(const std::vector<nlohmann::json>& all, const std::string& t) {
    std::vector<nlohmann::json> result;
    for (const auto& m : all)
        if (m["t"] == t) result.push_back(m);
    return result;
}

std::vector<std::string> noticeCodes(const std::vector<nlohmann::json>& all) {
    std::vector<std::string> codes;
    for (const auto& m : ofType(all, "notice")) codes.push_back(m["code"]);
    return codes;
}

// Stands in for the desktop's applications with a list of three. The mutex guards that list,
// because the host may read it on one thread while a command changes it on another.
class FakeApps final : public AppsProviding {
public:
    std::vector<AppInfo> runningApps() override {
        std::lock_guard lock(mutex_);
        return apps_;
    }
    void perform(AppCommand command, int32_t pid, std::function<void(AppCommandResult)> completion) override {
        // apply() has released the mutex by the time completion runs, so the completion may call
        // runningApps() without locking up.
        completion(apply(command, pid));
    }

private:
    AppCommandResult apply(AppCommand command, int32_t pid) {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(apps_.begin(), apps_.end(), [&](const AppInfo& a) { return a.pid == pid; });
        if (it == apps_.end()) return AppCommandResult::notFound();
        if (command == AppCommand::quit && it->name == "Stubborn")
            return AppCommandResult::refused("Stubborn has unsaved work.");
        // A quit that was not refused removes the entry, and the iterator is not used after that.
        // Any command other than quit and hide marks the application active.
        if (command == AppCommand::quit) apps_.erase(it);
        else if (command == AppCommand::hide) it->hidden = true;
        else it->active = true;
        return AppCommandResult::done();
    }

    std::mutex mutex_;
    std::vector<AppInfo> apps_{{10, "Editor", "org.example.editor", false, false, std::nullopt},
                               {11, "Stubborn", std::nullopt, false, false, std::nullopt},
                               {12, "Player", std::nullopt, false, false, std::nullopt}};
};

int64_t sessionCount(HostFixture& host) {
    int64_t count = 0;
    // Counted on the host's queue, so the read does not overlap with other work there, such as a
    // session that is just ending.
    host.queue.sync([&] { count = host.server->signedInCount(); });
    return count;
}

// Runs work on the host's queue and carries its result out through a promise, so the result type
// needs no default constructor. The work must return a value, which is why callers that only check
// things end with "return 0".
template <typename F> auto onHost(HostFixture& host, F work) {
    std::promise<decltype(work())> result;
    host.queue.sync([&] { result.set_value(work()); });
    return result.get_future().get();
}

// The device must have a session at this moment, as front() of an empty list is undefined. The
// pointer keeps the session object alive, but its state is still read through onHost().
std::shared_ptr<HostSession> sessionOf(HostFixture& host, const std::string& deviceID) {
    return onHost(host, [&] { return host.server->sessions(deviceID).front(); });
}

TEST(HostSessionCommands, StreamSettingsFollowCommandAndHostSettings) {
    HostFixture host;
    // With a placeholder as source and the permission reported as missing, the pipeline can
    // deliver video without a real screen.
    host.deps.makeFrameSource = [](bool, const DisplayDescriptor&) { return std::make_shared<PlaceholderSource>(); };
    host.deps.captureAllowed = [] { return false; };
    host.start();
    host.deps.settings->setDefaultQuality(StreamQuality::low);
    auto device = host.signedInByToken("dev-a", host.tokenA);
    auto session = sessionOf(host, "dev-a");

    // The rows run in one session and build on each other. The unknown display 99 leaves the
    // session on 1, and a row without "display" keeps the last one, so the final row still expects
    // 2. Low quality holds the rate at 30 although the second row asks for 60, while an
    // unrecognised quality counts as automatic and gets its 60.
    struct Case {
        std::string command;
        uint32_t display;
        StreamQuality quality;
        int fps;
    };
    // The default quality only applies without a "quality" key; display 99 does not exist.
    const Case cases[] = {
        {R"({"t":"stream","display":99,"fps":30})", 1, StreamQuality::low, 30},
        {R"({"t":"stream","fps":60})", 1, StreamQuality::low, 30},
        {R"({"t":"stream","quality":"nonsense","fps":60})", 1, StreamQuality::automatic, 60},
        {R"({"t":"stream","display":2,"quality":"high","fps":60})", 2, StreamQuality::high, 60},
        {R"({"t":"stream","quality":"balanced","fps":24})", 2, StreamQuality::balanced, 24},
    };
    VideoPipeline* first = nullptr;
    int64_t mark = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        device->send(c.command);
        // The pong shows that the command has been handled; read earlier, the session could still
        // have the settings of the previous row.
        auto seen = drain(*device, ++mark);
        onHost(host, [&] {
            EXPECT_EQ(session->displayID(), c.display);
            EXPECT_EQ(session->pipeline()->settings().quality, c.quality);
            EXPECT_EQ(session->pipeline()->settings().fps, c.fps);
            EXPECT_EQ(session->pipeline()->display()->id, c.display);
            // The pipeline of the first row is remembered and compared in each row: new settings
            // and even another display must change it in place, not replace it.
            if (!first) first = session->pipeline().get();
            EXPECT_EQ(session->pipeline().get(), first);
            return 0;
        });
    }
    // The host's cap, then a frame of the placeholder card reaches the device.
    host.deps.settings->setMaxFPS(15);
    device->send(R"({"t":"stream","fps":60,"quality":"high"})");
    auto seen = drain(*device, ++mark);
    EXPECT_EQ(onHost(host, [&] { return session->pipeline()->settings().fps; }), 15);
    EXPECT_EQ(device->events->next(Kind::video).kind, Kind::video);
    device->send(R"({"t":"stream_stop"})");
    drain(*device, ++mark);
    EXPECT_FALSE(onHost(host, [&] { return session->pipeline()->streaming(); }));
}

TEST(HostSessionCommands, NoticesInputClipboardAppsPingAndBye) {
    HostFixture host;
    auto clipboard = std::make_shared<MemoryClipboard>(std::string("before"));
    auto apps = std::make_shared<FakeApps>();
    // Atomic because this thread changes it while the running host may ask for it on another.
    std::atomic<bool> locked{false};
    auto inputLog = host.dir.file("input.jsonl");
    host.deps.clipboard = clipboard;
    host.deps.apps = apps;
    host.deps.screenLocked = [&] { return locked.load(); };
    host.deps.makeFrameSource = [](bool, const DisplayDescriptor&) { return std::make_shared<PlaceholderSource>(); };
    host.deps.captureAllowed = [] { return false; };
    // The second argument says whether the input permission is there. With false the host must
    // warn and drop input; the other host below gets true.
    host.deps.input = InputHandler::recording(inputLog, false, host.queue);
    host.start();
    auto device = host.signedInByToken("dev-a", host.tokenA);

    // Without the permissions: each warning once for the life of the session, input dropped.
    for (int i = 0; i < 3; ++i) {
        // Three rounds ask for the screen and for the pointer. Since each warning is given once,
        // only the first round brings notices, in the order of its commands: the screen first,
        // then the input.
        device->send(R"({"t":"stream","fps":30})");
        device->send(R"({"t":"move","x":0.5,"y":0.5})");
    }
    // An unknown command and an unknown media key bring no notice and do not end the connection:
    // the list below holds the two permission warnings only, and the device goes on being used.
    device->send(R"({"t":"bogus"})");
    device->send(R"({"t":"media","key":"not-a-key"})");
    auto seen = drain(*device, 1);
    EXPECT_EQ(noticeCodes(seen), (std::vector<std::string>{"no_screen_recording", "no_accessibility"}));
    // What a user does on this desktop, never a path through another platform's settings.
    const std::map<std::string, std::string> texts{
        {"no_screen_recording", "Allow Screen Recording for Ombrelune on the computer to see the screen: make sure "
                                "Ombrelune runs in your desktop session on X11 (DISPLAY is set and the display lets "
                                "it connect)."},
        {"no_accessibility", "Ombrelune needs Accessibility permission on the computer to control it: make sure "
                             "Ombrelune runs in your desktop session on X11 and the X server offers the XTest "
                             "extension."}};
    for (const auto& n : ofType(seen, "notice")) {
        EXPECT_EQ(n["msg"], texts.at(n["code"]));
        EXPECT_EQ(n["level"], "warn");
    }
    std::ifstream none(inputLog);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(none), {}), "");

    // With the permission, input lands on the session's display (the main one, 1920 points wide).
    HostFixture trusted;
    // A second host with a log of its own. The first one and its device stay connected and are
    // used again further down.
    trusted.deps.input = InputHandler::recording(trusted.dir.file("input.jsonl"), true, trusted.queue);
    trusted.start();
    auto second = trusted.signedInByToken("dev-a", trusted.tokenA);
    // The fractions are scaled by the display's size in points: 0.5 of 1920 is 960 and 0.25 of
    // 1080 is 270. Scaled by the 2880 x 1620 pixels they would be 1440 and 405.
    second->send(R"({"t":"move","x":0.5,"y":0.25})");
    second->send(R"({"t":"down","button":"left"})");
    auto trustedSeen = drain(*second, 2);
    EXPECT_TRUE(noticeCodes(trustedSeen).empty());
    std::ifstream recorded(trusted.dir.file("input.jsonl"));
    std::string text(std::istreambuf_iterator<char>(recorded), {});
    EXPECT_NE(text.find("960"), std::string::npos) << text;
    EXPECT_NE(text.find("270"), std::string::npos) << text;
    EXPECT_TRUE(onHost(trusted, [&] { return trusted.server->sessions("dev-a").front()->pressedButtons(); }));
    // A session that ends with the button still held lets go of it.
    EXPECT_EQ(text.find("\"leftUp\""), std::string::npos) << text;
    second->send(R"({"t":"bye"})");
    EXPECT_TRUE(second->closes());
    // The client may see the close before the host has let go of the button, so the file is read
    // anew until the release shows up.
    EXPECT_TRUE(test::waitUntil([&] {
        std::ifstream after(trusted.dir.file("input.jsonl"));
        return std::string(std::istreambuf_iterator<char>(after), {}).find("\"leftUp\"") != std::string::npos;
    }));

    // Clipboard through the main queue and back.
    device->send(R"({"t":"clipboard_get"})");
    device->send(R"({"t":"clipboard_set","s":""})");
    device->send(R"({"t":"clipboard_get"})");
    // Waits for both answers, as they come through the main queue and could miss a drain. The
    // second one is an empty string, which shows that an empty text is stored like any other and
    // does not count as "nothing to copy".
    seen = until(*device, "clipboard", 2);
    auto contents = ofType(seen, "clipboard");
    ASSERT_EQ(contents.size(), 2u);
    EXPECT_EQ(contents[0]["s"], "before");
    EXPECT_EQ(contents[1]["s"], "");
    ASSERT_EQ(ofType(seen, "notice").size(), 1u);
    EXPECT_EQ(ofType(seen, "notice")[0], nlohmann::json::parse(
        R"({"t":"notice","level":"info","code":"clipboard_set","msg":"Copied to the computer clipboard"})"));

    // Applications: the list, then each command's outcome followed by the fresh list.
    struct AppCase {
        // The rows share one FakeApps list, so 12, which quits in the fifth row, is still gone in
        // the sixth. A refused or impossible command brings a notice and leaves the list as it
        // was; a successful one brings no notice.
        std::string command;
        bool locked;
        std::vector<std::string> notices;
        std::vector<int32_t> pidsAfter;
    };
    const AppCase appCases[] = {
        {R"({"t":"apps_get"})", false, {}, {10, 11, 12}},
        {R"({"t":"app_activate","pid":10})", true, {"screen_locked"}, {10, 11, 12}},
        {R"({"t":"app_hide","pid":12})", false, {}, {10, 11, 12}},
        {R"({"t":"app_quit","pid":11})", false, {"app_quit_refused"}, {10, 11, 12}},
        {R"({"t":"app_quit","pid":12})", false, {}, {10, 11}},
        {R"({"t":"app_quit","pid":999})", false, {"app_not_found"}, {10, 11}},
    };
    for (const auto& c : appCases) {
        SCOPED_TRACE(c.command);
        // Set before the command is sent, so that the host finds this row's value when it handles
        // it.
        locked = c.locked;
        device->send(c.command);
        // Reads up to the fresh list, which comes last. The notices before it are therefore in
        // seen, and nothing is left over for the next row.
        seen = until(*device, "apps");
        EXPECT_EQ(noticeCodes(seen), c.notices);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back()["t"], "apps") << seen.back().dump();
        std::vector<int32_t> pids;
        for (const auto& a : seen.back()["list"]) pids.push_back(a["pid"]);
        EXPECT_EQ(pids, c.pidsAfter);
    }
    // Sent once more for its text, since the table compares codes only: the reason given by the
    // application must reach the device unchanged.
    device->send(R"({"t":"app_quit","pid":11})");
    seen = until(*device, "apps");
    ASSERT_EQ(ofType(seen, "notice").size(), 1u);
    EXPECT_EQ(ofType(seen, "notice")[0]["msg"], "Stubborn has unsaved work.");

    // Ping echoes its values as they came.
    device->send(R"({"t":"ping","id":7,"ts":12.5})");
    // Read directly and not through drain(), because here the pong itself is the answer under
    // test. This relies on the earlier messages having been taken off the stream.
    auto pong = device->events->next(Kind::json);
    auto object = nlohmann::json::parse(pong.bytes.begin(), pong.bytes.end());
    EXPECT_EQ(object, nlohmann::json::parse(R"({"t":"pong","id":7,"ts":12.5})"));
    // Without the fields, the pong carries 0 for both.
    device->send(R"({"t":"ping"})");
    pong = device->events->next(Kind::json);
    EXPECT_EQ(nlohmann::json::parse(pong.bytes.begin(), pong.bytes.end()),
              nlohmann::json::parse(R"({"t":"pong","id":0,"ts":0})"));

    // Bye: nothing back, the connection closes and the session ends.
    device->send(R"({"t":"bye"})");
    EXPECT_TRUE(device->closes());
    // The device sees the close on its own side, and the host may end the session a little later,
    // hence the wait.
    EXPECT_TRUE(test::waitUntil([&] { return sessionCount(host) == 0; }, 10000ms));
}

// What the recording sink was asked to type: the unicode texts, with "⏎" for a Return press.
std::string typed(const std::string& path) {
    // Folds the log, one JSON event per line, back into text. Other events, key releases among
    // them, are passed over, so a Return counts once.
    std::ifstream in(path);
    std::string line, text;
    while (std::getline(in, line)) {
        auto event = nlohmann::json::parse(line);
        if (event["type"] == "unicode") text += event["unicode"].get<std::string>();
        if (event["type"] == "keyDown" && event["keyCode"] == 36) text += "\u23CE";
    }
    return text;
}

TEST(HostSessionCommands, AHugeTextTypesItsStartOnlyAndOtherDevicesGoOn) {
    test::CapturedLog log;
    HostFixture host;
    const auto inputLog = host.dir.file("input.jsonl");
    host.deps.input = InputHandler::recording(inputLog, true, host.queue);
    host.start();
    auto writer = host.signedInByToken("dev-a", host.tokenA);
    auto other = host.signedInByToken("dev-b", host.tokenB);

    // Megabytes as one command: typed up to the cut, the rest (the y's) dropped, noted once.
    const size_t limit = InputInjector::maxTextCharacters;
    const std::string start = "ab\ncd\u00E9" + std::string(limit - 6, 'x');
    writer->send(nlohmann::json{{"t", "text"}, {"s", start + std::string(2 << 20, 'y')}}.dump());
    // The other device is asked first, while the huge text may still be in work, to show that its
    // session is served as well. The writer's own pong then marks the end of the typing.
    drain(*other, 1);
    drain(*writer, 2);
    EXPECT_EQ(typed(inputLog), "ab\u23CEcd\u00E9" + std::string(limit - 6, 'x'));
    // The log names the size of the whole text as it came: 4097 bytes plus 2097152 y's give
    // 2101249.
    EXPECT_EQ(log.count("typed text cut to its first 4096 characters (" + std::to_string(start.size() + (2 << 20)) +
                        " bytes came)"),
              1u);

    // A text of exactly the limit is typed whole, and nothing more is noted.
    std::ofstream(inputLog, std::ios::trunc).close();
    writer->send(nlohmann::json{{"t", "text"}, {"s", start}}.dump());
    drain(*writer, 3);
    EXPECT_EQ(typed(inputLog), "ab\u23CEcd\u00E9" + std::string(limit - 6, 'x'));
    // Still the one line from the first text: a text that just fits is not reported as cut.
    EXPECT_EQ(log.count("typed text cut"), 1u);
}

TEST(HostSessionCommands, WhatADeviceCallsItselfReachesTheLogEscapedOnOneShortLine) {
    test::CapturedLog log;
    HostFixture host;
    host.deps.input = InputHandler::recording(host.dir.file("input.jsonl"), true, host.queue);
    host.start();
    // Written raw, the line break would start a log line of its own that looks like a real error.
    const std::string forged = "\n[error] server: FORGED";
    // Built by hand and not through signedInByToken(), so that presentAs() can set the name before
    // hello() is sent.
    Device device(host.client, host.port, "dev-a");
    // The zero byte needs its explicit length, because a plain literal would end there. The 10000
    // n's make the name far longer than one log line may be.
    device.presentAs("Phone" + forged + std::string("\0", 1) + std::string(10000, 'n'), "ios\x1B[2J\b\b", "x");
    ASSERT_TRUE(device.hello());
    device.authToken(host.tokenA);
    ASSERT_TRUE(device.expect<AuthOK>("auth_ok"));
    device.send(nlohmann::json{{"t", "key"}, {"key", "k" + forged}}.dump());
    drain(device, 1);

    // The line break has become a backslash and an n, and the zero byte has become \x00, so the
    // whole name stays on the line of the sign-in.
    EXPECT_EQ(log.count("authenticated: Phone\\n[error] server: FORGED\\x00nnn"), 1u);
    // The long name is cut and ends in an ellipsis, and what follows it on the line is kept. The
    // escape and backspace characters of the platform appear as \x1B and \x08.
    EXPECT_EQ(log.count("nnn\u2026 (ios\\x1B[2J\\x08\\x08)"), 1u);
    EXPECT_EQ(log.count("unknown key name k\\n[error] server: FORGED"), 1u);
    // The server is still running and may log, so the text is read under its mutex. Being declared
    // last, the lock is released before the host shuts down, which may log again.
    std::lock_guard lock(log.m);
    std::istringstream lines(log.text);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_FALSE(line.starts_with("[error]")) << line;
        EXPECT_LT(line.size(), 200u) << line;
        EXPECT_EQ(line.find_first_of("\x1B\b"), std::string::npos) << line;
    }
}

TEST(HostSessionCommands, HostStateDescribesDisplaysAndAbilities) {
    HostFixture host;
    host.deps.captureAllowed = [] { return true; };
    host.start();
    {
        std::lock_guard lock(host.screensMutex);
        host.screens[0].isMain = false;  // no main display: the first one is the default
    }
    // The fixture's list was changed after start(), so the manager has to read it again.
    host.deps.displays->reload();
    host.deps.settings->setAllowAudio(false);
    auto device = host.signedInByToken("dev-a", host.tokenA);
    // No display chosen, and an extended display that is not in the list.
    auto state = onHost(host, [&] { return host.server->deps().hostState(std::nullopt, 77); });
    EXPECT_EQ(state.display, 1u);
    ASSERT_EQ(state.displays.size(), 2u);
    // Pixels over points: 2880 / 1920 = 1.5.
    EXPECT_EQ(state.displays[0].scale, 1.5);
    EXPECT_EQ(state.displays[1].scale, 1.0);
    EXPECT_FALSE(state.extended);
    EXPECT_EQ(state.canAudio, false);
    EXPECT_EQ(state.canExtend, false);
    EXPECT_TRUE(state.capture);
    EXPECT_FALSE(state.input);
}

// A sound capture played by the test, which calls onPacket and onFailure itself. The counters are
// atomic because the host starts and stops it while the test reads them.
class ManualAudio final : public AudioSource {
public:
    void start() override { ++started; }
    void stop() override { ++stopped; }
    std::atomic<int> started{0};
    std::atomic<int> stopped{0};
};

AudioPacket packet(int64_t frames) {
    AudioPacket p;
    p.frames = frames;
    p.sampleRate = 48000;
    // Four bytes a frame, so a packet of 65535 frames holds 262140 bytes and a connection nobody
    // reads fills up after few of them.
    p.samples = Bytes(size_t(frames) * 4, 1);
    return p;
}

TEST(HostSessionSound, ListenersShareOneCaptureAndASlowDeviceLosesPackets) {
    HostFixture host;
    std::mutex sourcesMutex;
    std::vector<std::shared_ptr<ManualAudio>> sources;
    host.deps.captureAllowed = [] { return true; };
    host.deps.makeAudioSource = [&]() -> std::shared_ptr<AudioSource> {
        std::lock_guard lock(sourcesMutex);
        sources.push_back(std::make_shared<ManualAudio>());
        return sources.back();
    };
    host.start();
    auto fast = host.signedInByToken("dev-a", host.tokenA);
    // The slow device gets a queue of its own, so that blocking it does not hold up the fast one.
    // It is declared before the device and therefore outlives it.
    SerialQueue slowQueue{"test.slow"};
    auto slow = std::make_unique<Device>(slowQueue, host.port, "dev-b");
    ASSERT_TRUE(slow->hello());
    slow->authToken(host.tokenB);
    ASSERT_TRUE(slow->expect<AuthOK>("auth_ok"));
    fast->send(R"({"t":"audio"})");
    slow->send(R"({"t":"audio"})");
    EXPECT_TRUE(noticeCodes(drain(*fast, 1)).empty());
    EXPECT_TRUE(noticeCodes(drain(*slow, 1)).empty());
    // Both requests have been handled by now, thanks to the two drains, and still only one source
    // was made.
    ASSERT_EQ(sources.size(), 1u);
    auto source = sources.front();
    EXPECT_EQ(source->started, 1);

    // The slow device stops reading; the fast one takes every packet as it comes.
    std::promise<void> release;
    // Shared, because the posted function holds its own copy of the future, and a plain future
    // cannot be copied.
    auto released = release.get_future().share();
    slowQueue.post([released] { released.wait(); });
    auto slowSession = sessionOf(host, "dev-b");
    uint32_t emitted = 0;
    // Goes on until the slow session reports its first dropped packet, with 400 as the upper
    // bound. Each round waits for the fast device's copy, so that one never falls behind, and its
    // numbers run 0, 1, 2 without a hole.
    for (; emitted < 400 && onHost(host, [&] { return slowSession->audioStats().dropped; }) == 0; ++emitted) {
        source->onPacket(packet(65535));
        auto e = fast->events->next(Kind::audio);
        ASSERT_EQ(e.kind, Kind::audio);
        EXPECT_EQ(e.audioHeader.seq, emitted);
        EXPECT_EQ(e.audioHeader.frames, 65535);
    }
    ASSERT_GT(onHost(host, [&] { return slowSession->audioStats().dropped; }), 0);
    source->onPacket(packet(16));
    ++emitted;
    // Must come before the reading below: while its queue is blocked, the slow device delivers
    // nothing.
    release.set_value();
    // The slow device sees fewer packets than were produced for it: a gap in the numbers.
    std::vector<uint32_t> seqs;
    // Tells how many packets to wait for. Waiting for the number produced instead would never end
    // well, as the dropped ones do not come.
    auto sent = onHost(host, [&] { return slowSession->audioStats().sent; });
    while (int64_t(seqs.size()) < sent) {
        auto e = slow->events->next(Kind::audio);
        ASSERT_EQ(e.kind, Kind::audio);
        seqs.push_back(e.audioHeader.seq);
    }
    EXPECT_LT(seqs.size(), size_t(emitted));
    bool gap = false;
    for (size_t i = 1; i < seqs.size(); ++i) gap = gap || seqs[i] > seqs[i - 1] + 1;
    // The loss can lie in the middle or at the end. Numbers 0, 1, 2, 4 have a gap at 3; numbers 0,
    // 1, 2 out of 5 packets have none, but there the last one plus 1 is 3, which is less than 5.
    EXPECT_TRUE(gap || (!seqs.empty() && seqs.back() + 1 < emitted));

    // The capture runs while anyone listens, and stops after the last.
    fast->send(R"({"t":"audio_stop"})");
    drain(*fast, 2);
    EXPECT_EQ(source->stopped, 0);
    slow->send(R"({"t":"audio_stop"})");
    drain(*slow, 2);
    EXPECT_EQ(source->stopped, 1);
    EXPECT_EQ(sources.size(), 1u);
}

// The views show sound for a session while the shared capture plays to it, not merely while the
// device asks for it: a capture that failed leaves the request standing and the sound gone.
TEST(HostSessionSound, SnapshotShowsSoundWhileTheCaptureRuns) {
    HostFixture host;
    auto source = std::make_shared<ManualAudio>();
    host.deps.captureAllowed = [] { return true; };
    // The one source is handed out from here, so that the test keeps hold of it and can make it
    // fail.
    host.deps.makeAudioSource = [source]() -> std::shared_ptr<AudioSource> { return source; };
    host.start();
    auto device = host.signedInByToken("dev-a", host.tokenA);
    // The size is checked before the element is read, as a snapshot may have no signed-in session.
    const auto hears = [](const ServerSnapshot& s) { return s.authenticated().size() == 1 && s.authenticated()[0].audio; };
    EXPECT_FALSE(hears(host.latest()));
    device->send(R"({"t":"audio"})");
    EXPECT_TRUE(host.waitFor(hears));
    source->onFailure("the sound server went away");
    // The session must still be there: without the second condition, a lost connection would also
    // count as "no sound".
    EXPECT_TRUE(host.waitFor([&](const ServerSnapshot& s) { return !hears(s) && s.authenticated().size() == 1; }));
    EXPECT_EQ(noticeCodes(drain(*device, 1)), std::vector<std::string>{"audio_failed"});
}

TEST(HostSessionSound, RequestsWithoutSoundAreAnsweredOncePerRequest) {
    HostFixture host;
    host.start();  // no sound source at all
    auto device = host.signedInByToken("dev-a", host.tokenA);
    device->send(R"({"t":"audio"})");
    device->send(R"({"t":"audio"})");
    auto seen = drain(*device, 1);
    // Two requests, two notices: unlike the permission warnings for screen and input, this answer
    // is not limited to one per session.
    EXPECT_EQ(noticeCodes(seen), (std::vector<std::string>{"audio_failed", "audio_failed"}));
    EXPECT_EQ(ofType(seen, "notice")[0]["msg"], "This computer can\u2019t share its sound.");
}

// Records what the host asks for and answers nothing by itself. The test calls the stored
// completions, which lets it answer late, in any order or with a failure.
class FakeVirtualDisplays final : public VirtualDisplayProviding {
public:
    bool isAvailable() override { return true; }
    void acquire(const ExtendRequest& request, std::function<void(ExtendResult)> completion) override {
        std::lock_guard lock(mutex);
        asked.push_back({request, std::move(completion)});
    }
    void release(const std::string& deviceID, int64_t, double linger) override {
        std::lock_guard lock(mutex);
        released.push_back({deviceID, linger});
    }
    void abandon(const ExtendRequest& request) override {
        std::lock_guard lock(mutex);
        abandoned.push_back(request);
    }
    void removeAll() override {}

    std::mutex mutex;
    std::vector<std::pair<ExtendRequest, std::function<void(ExtendResult)>>> asked;
    std::vector<std::pair<std::string, double>> released;
    std::vector<ExtendRequest> abandoned;
};

// Runs on the main queue and waits for it, so that everything posted there before has run.
void onMain(HostFixture& host, std::function<void()> work) {
    // Work and promise are captured by reference, which is fine since this function waits for
    // them. It must be called from outside the main queue, or it would wait for itself. With empty
    // work it is a pure fence.
    std::promise<void> done;
    host.main->post([&] {
        work();
        done.set_value();
    });
    done.get_future().wait();
}

TEST(HostSessionExtend, RequestsAreClampedDeduplicatedAndStaleAnswersGiveTheirDisplayBack) {
    HostFixture host;
    auto service = std::make_shared<FakeVirtualDisplays>();
    host.deps.virtualDisplays = service;
    host.start();
    auto device = host.signedInByToken("dev-a", host.tokenA);
    device->send(R"({"t":"extend","w":100,"h":5000,"hiDPI":false})");
    device->send(R"({"t":"extend","w":100,"h":5000,"hiDPI":false})");
    // Two fences, in this order: the pong shows that the host has handled the commands, and
    // onMain() that what they posted to the main queue has run. Only then is the service's record
    // complete.
    drain(*device, 1);
    onMain(host, [] {});
    // The second request equals the one still waiting for its answer, so it is not passed on.
    ASSERT_EQ(service->asked.size(), 1u);
    // The sizes are clamped before they reach the service: a width of 100 is raised to 320 and a
    // height of 5000 lowered to 4096.
    EXPECT_EQ(service->asked[0].first.width, 320);
    EXPECT_EQ(service->asked[0].first.height, 4096);
    device->send(R"({"t":"extend","w":800,"h":600,"hiDPI":false,"side":"left"})");
    drain(*device, 2);
    onMain(host, [] {});
    ASSERT_EQ(service->asked.size(), 2u);
    {
        // Both displays are listed before the answers are given, since the host looks an answered
        // display up in this list.
        std::lock_guard lock(host.screensMutex);
        host.screens.push_back({5, "Old", Rect(-320, 0, 320, 4096), 320, 4096, false, true, true, {}});
        host.screens.push_back({6, "Phone", Rect(-800, 0, 800, 600), 800, 600, false, true, true, ExtendSide::left});
    }
    onMain(host, [&] {
        // This answers the first request after the second has replaced it. The device must end up
        // on 6, and the request behind 5 is abandoned, so that its display does not stay behind
        // without a user.
        service->asked[0].second(uint32_t(5));
        service->asked[1].second(uint32_t(6));
    });
    auto state = device->expect<HostState>("state");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->extended, 6u);
    EXPECT_EQ(state->display, 6u);
    onMain(host, [] {});
    ASSERT_EQ(service->abandoned.size(), 1u);
    EXPECT_EQ(service->abandoned[0], service->asked[0].first);

    // Giving it up returns the device to the main display and removes the display at once.
    device->send(R"({"t":"extend_stop"})");
    state = device->expect<HostState>("state");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->display, 1u);
    EXPECT_FALSE(state->extended);
    onMain(host, [] {});
    ASSERT_EQ(service->released.size(), 1u);
    EXPECT_EQ(service->released[0], (std::pair<std::string, double>{"dev-a", 0}));

    // A failed answer is told with the service's text.
    device->send(R"({"t":"extend","w":1024,"h":768,"hiDPI":false})");
    drain(*device, 3);
    onMain(host, [&] { service->asked.back().second(ExtendError::failed("No room for another display.")); });
    auto notice = device->expect<Notice>("notice");
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->code, "extend_failed");
    EXPECT_EQ(notice->msg, "No room for another display.");

    // The same request may be tried again; a display that never shows up is given back at once.
    device->send(R"({"t":"extend","w":1024,"h":768,"hiDPI":false})");
    drain(*device, 5);
    // Display 9 is in no list, so the host gets a successful answer for a display it cannot find.
    onMain(host, [&] { service->asked.back().second(uint32_t(9)); });
    notice = device->expect<Notice>("notice");
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->msg, "The extended display didn\u2019t appear on the computer.");
    // The notice can reach the device before the release has reached the service, so both fences
    // are needed again.
    drain(*device, 6);
    onMain(host, [] {});
    ASSERT_EQ(service->released.size(), 2u);
    EXPECT_EQ(service->released[1].second, 0);

    // A dropped connection keeps the display 30 s for the device's next session.
    device->send(R"({"t":"extend","w":800,"h":600,"hiDPI":false,"side":"left"})");
    drain(*device, 4);
    onMain(host, [&] { service->asked.back().second(uint32_t(6)); });
    ASSERT_TRUE(device->expect<HostState>("state"));
    // Destroying the device drops the connection without a bye or an extend_stop. That is the
    // difference to the releases above, which had a linger of 0.
    device.reset();
    EXPECT_TRUE(test::waitUntil([&] { return sessionCount(host) == 0; }, 10000ms));
    onMain(host, [] {});
    ASSERT_EQ(service->released.size(), 3u);
    EXPECT_EQ(service->released[2].second, 30);
}

TEST(HostSessionSound, SettingAndPermissionChangesReachWantingDevices) {
    HostFixture host;
    std::atomic<bool> allowed{false};
    std::atomic<int> made{0};
    auto service = std::make_shared<FakeVirtualDisplays>();
    host.deps.virtualDisplays = service;
    host.deps.captureAllowed = [&] { return allowed.load(); };
    host.deps.makeAudioSource = [&]() -> std::shared_ptr<AudioSource> {
        ++made;
        return std::make_shared<ManualAudio>();
    };
    host.start();
    host.deps.settings->setAllowAudio(false);
    auto device = host.signedInByToken("dev-a", host.tokenA);

    // Sharing off: one notice, no capture; turning it on starts sound without a new request,
    // but without the capture permission only the permission notice comes, once.
    device->send(R"({"t":"audio"})");
    EXPECT_EQ(noticeCodes(drain(*device, 1)), std::vector<std::string>{"audio_off"});
    EXPECT_EQ(made, 0);
    host.deps.settings->setAllowAudio(true);
    // The first broadcast lets the session react to the changed setting, and the second shows that
    // the notice is not repeated.
    host.server->broadcastState();
    host.server->broadcastState();
    auto seen = drain(*device, 2);
    ASSERT_EQ(noticeCodes(seen), std::vector<std::string>{"audio_failed"});
    EXPECT_EQ(ofType(seen, "notice")[0]["msg"],
              "Allow Screen Recording for Ombrelune on the computer to hear its sound: make sure Ombrelune runs in "
              "your desktop session on X11 (DISPLAY is set and the display lets it connect).");
    EXPECT_EQ(made, 0);
    // The device has not asked again; its standing request is taken up when the next broadcast
    // finds the permission granted.
    allowed = true;
    host.server->broadcastState();
    drain(*device, 3);
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(onHost(host, [&] { return host.server->audioRunning(); }));

    // Extending turned off while in use: the notice, and the display goes at once.
    device->send(R"({"t":"extend","w":800,"h":600,"hiDPI":false})");
    drain(*device, 4);
    {
        std::lock_guard lock(host.screensMutex);
        host.screens.push_back({6, "Phone", Rect(-800, 0, 800, 600), 800, 600, false, true, true, {}});
    }
    onMain(host, [&] { service->asked.back().second(uint32_t(6)); });
    ASSERT_TRUE(device->expect<HostState>("state"));
    host.deps.settings->setAllowExtend(false);
    host.server->broadcastState();
    seen = drain(*device, 5);
    EXPECT_EQ(noticeCodes(seen), std::vector<std::string>{"extend_off"});
    auto states = ofType(seen, "state");
    // More than one state may have gone out, so the last one counts: back on display 1 and with
    // extending reported as off.
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back()["display"], 1);
    EXPECT_EQ(states.back()["canExtend"], false);
    onMain(host, [] {});
    ASSERT_EQ(service->released.size(), 1u);
    EXPECT_EQ(service->released[0].second, 0);
}

// The extended-display service itself over an in-memory backend, with a display list that shows
// what the backend holds: the main display and every extended display still alive.
TEST(HostSessionExtend, AReconnectingDeviceTakesItsLingeringDisplayOver) {
    // Passed to the service by reference, and declared first so that it outlives the service and
    // the host.
    VirtualDisplayRegistry registry;
    auto backend = std::make_shared<FakeVirtualDisplayBackend>();
    backend->displays = {{1, Rect(0, 0, 1920, 1080)}};
    HostFixture host;
    auto service = VirtualDisplays::make(backend, *host.main, registry);
    host.deps.virtualDisplays = service;
    // Read on the main queue, where the service changes the backend, once the server runs.
    host.deps.displays = std::make_shared<DisplayManager>([backend] {
        std::vector<DisplayDescriptor> list;
        for (const auto& [id, rect] : backend->displays) {
            // Id 1 is the main display put in above; whatever else the backend holds was made for
            // a device.
            bool extended = id != 1;
            list.push_back({id, extended ? "Phone" : "Main", rect, int(rect.width()), int(rect.height()), !extended,
                            false, extended, {}});
        }
        return list;
    });
    host.start();
    // The counterpart of onHost() for the main queue, where the service lives. Here too the work
    // must return a value.
    auto onService = [&](auto work) {
        std::promise<decltype(work())> result;
        host.main->post([&] { result.set_value(work()); });
        return result.get_future().get();
    };

    auto device = host.signedInByToken("dev-a", host.tokenA);
    // Takes the state sent after sign-in off the stream, so that the next one read is the answer
    // to the extend command.
    ASSERT_TRUE(device->expect<HostState>("state"));
    device->send(R"({"t":"extend","w":800,"h":600,"hiDPI":false})");
    auto state = device->expect<HostState>("state");
    ASSERT_TRUE(state && state->extended);
    const uint32_t display = *state->extended;
    EXPECT_EQ(state->display, display);

    // The connection drops: the display stays, waiting for the device.
    device.reset();
    ASSERT_TRUE(test::waitUntil([&] { return sessionCount(host) == 0; }, 10000ms));
    EXPECT_TRUE(onService([&] { return service->entry("dev-a") && service->entry("dev-a")->lingering != nullptr; }));

    // Back within the linger, the same request gets the same display, its removal called off and
    // the new session its owner.
    device = host.signedInByToken("dev-a", host.tokenA);
    auto first = device->expect<HostState>("state");
    ASSERT_TRUE(first);
    // Reconnecting alone does not bring the display back: the new session starts on the main one
    // until it asks again.
    EXPECT_FALSE(first->extended);
    EXPECT_EQ(first->display, 1u);
    device->send(R"({"t":"extend","w":800,"h":600,"hiDPI":false})");
    state = device->expect<HostState>("state");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->extended, display);
    EXPECT_EQ(state->display, display);
    // Read on the host's queue first and compared on the main queue afterwards, so neither queue
    // has to wait for the other.
    auto newSession = sessionOf(host, "dev-a")->id();
    onService([&] {
        // Still one display ever made, so the old one was taken over and not replaced by a twin
        // with the same size.
        EXPECT_EQ(backend->made.size(), 1u);
        const auto* entry = service->entry("dev-a");
        EXPECT_TRUE(entry && !entry->lingering && entry->request.session == newSession);
        return 0;
    });

    // Owned by the new session, it goes at once when that session says goodbye.
    device->send(R"({"t":"bye"})");
    EXPECT_TRUE(device->closes());
    ASSERT_TRUE(test::waitUntil([&] { return sessionCount(host) == 0; }, 10000ms));
    // The backend keeps a record of each display it made, so the removed one can still be looked
    // up and must no longer be alive.
    EXPECT_TRUE(onService([&] { return service->entry("dev-a") == nullptr && !backend->made[0].alive; }));
}

// A screen source that produces nothing and counts what it is asked.
class CountingSource final : public FrameSource {
public:
    void start(const DisplayDescriptor&, int, int, int) override {}
    void reconfigure(int, int, int) override {}
    void updateExclusions() override { ++exclusionUpdates; }
    void stop() override {}
    std::atomic<int> exclusionUpdates{0};
};

TEST(HostServerState, ChangedCaptureExclusionsReachRunningSourcesOnly) {
    HostFixture host;
    std::mutex sourcesMutex;
    std::map<std::string, std::shared_ptr<CountingSource>> sources;  // by display name
    host.deps.captureAllowed = [] { return true; };
    host.deps.makeFrameSource = [&](bool, const DisplayDescriptor& display) -> std::shared_ptr<FrameSource> {
        std::lock_guard lock(sourcesMutex);
        return sources[display.name] = std::make_shared<CountingSource>();
    };
    host.start();
    auto streaming = host.signedInByToken("dev-a", host.tokenA);
    auto stopped = host.signedInByToken("dev-b", host.tokenB);
    streaming->send(R"({"t":"stream","display":1})");
    stopped->send(R"({"t":"stream","display":2})");
    // The source for display 2 has been made and then stopped, so it exists but must get no
    // updates.
    stopped->send(R"({"t":"stream_stop"})");
    drain(*streaming, 1);
    drain(*stopped, 1);
    ASSERT_EQ(sources.size(), 2u);

    host.server->captureExclusionsChanged();
    host.server->captureExclusionsChanged();
    // The sources follow in place: no state goes out and no source is replaced.
    for (auto* device : {streaming.get(), stopped.get()}) EXPECT_TRUE(ofType(drain(*device, 2), "state").empty());
    // A source replaced between the two calls would have started again from 0, so a count of 2
    // also shows that one and the same source got both. The size of the map alone would not, as a
    // new source takes the place of the old one under its name.
    EXPECT_EQ(sources["Main"]->exclusionUpdates, 2);
    EXPECT_EQ(sources["Side"]->exclusionUpdates, 0);
    EXPECT_EQ(sources.size(), 2u);
}

}  // namespace
