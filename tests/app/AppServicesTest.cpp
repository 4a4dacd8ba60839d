/*
 * Checks how the service set turns its configuration, the stored settings and the platform's
 * answers into permissions, displays, input, frame sources and broadcasts. Each test has its own
 * Fixture, and all service sets made from it share one folder, main queue and platform, so a later
 * set reads what an earlier one stored. Tests that call start() first run the main queue in the
 * background, reach it through onMain(), and stop it before their locals go out of scope. The
 * others use the services without a running main queue.
 */
#include "app/AppServices.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "app/AppModel.hpp"
#include "capture/FixtureFrameSource.hpp"
#include "support/IsolatedConfig.hpp"
#include "capture/PlaceholderSource.hpp"
#include "linux/x11/ScreenCaptureSource.hpp"
#include "input/InputInjector.hpp"
#include "kit/ClientMessage.hpp"
#include "support/TestPlatform.hpp"
#include "support/TestServers.hpp"
#include "trust/JSONFileBackend.hpp"

using namespace norvale;

namespace {

// Bounds and pixels have the same size, a scale of one. The display tests compare the whole
// descriptor, so every call has to give equal values.
DisplayDescriptor mainDisplay() {
    DisplayDescriptor d;
    d.id = 1;
    d.name = "Main";
    d.bounds = Rect(0, 0, 1280, 800);
    d.pixelWidth = 1280;
    d.pixelHeight = 800;
    d.isMain = true;
    return d;
}

struct Fixture {
    test::TempDir dir;
    // The real queue, not the hand-turned one of the other tests: nothing posted to it runs until
    // a test starts it with runInBackground().
    std::shared_ptr<AsioMainQueue> mainQueue = std::make_shared<AsioMainQueue>();
    // Input as the configuration's sink answers it; the screen unreadable until a test says otherwise.
    std::shared_ptr<test::TestPlatform> platform = [] {
        auto p = std::make_shared<test::TestPlatform>(true, false);
        p->displays = {mainDisplay()};
        return p;
    }();

    AppConfig config() const { return test::isolatedConfig(dir.path()); }

    std::shared_ptr<AppServices> make(const AppConfig& c) { return AppServices::make(c, mainQueue, platform); }

    // Runs `work` on the running main queue and returns once it has run.
    void onMain(const std::function<void()>& work) {
        std::promise<void> done;
        mainQueue->post([&] {
            work();
            done.set_value();
        });
        done.get_future().get();
    }
};

}  // namespace

TEST(AppServicesTest, AllowNewDevicesOverrideIsStoredAndOutlastsTheRun) {
    Fixture f;
    auto c = f.config();
    // The second configuration carries no override, so the false it reads can only come from the
    // settings file that the first set wrote.
    c.allowNewDevicesOverride = false;
    EXPECT_FALSE(f.make(c)->settings()->allowNewDevices());
    EXPECT_FALSE(f.make(f.config())->settings()->allowNewDevices());
}

TEST(AppServicesTest, SettingsFileThatIsNotAnObjectGivesDefaults) {
    Fixture f;
    // Valid JSON, but a list: the object inside it is not searched, so its false must not come
    // through.
    std::ofstream(f.dir.file("settings.json")) << R"([{"allowNewDevices": false}])";
    auto services = f.make(f.config());
    EXPECT_TRUE(services->settings()->allowNewDevices());
    EXPECT_EQ(services->settings()->maxFPS(), 60);
}

TEST(AppServicesTest, StoredActionChordsReachTheInjector) {
    Fixture f;
    // Written before the services are made, since the chords are handed to the injector from the
    // stored settings.
    std::ofstream(f.dir.file("settings.json")) << R"({"actionChords": {"launchpad": "Ctrl+F1"}})";
    auto c = f.config();
    c.inputSink = AppConfig::InputSinkMode::record(f.dir.file("input.jsonl"));
    auto services = f.make(c);
    auto command = ClientMessage::parse(toBytes(R"({"t":"action","a":"launchpad"})"));
    ASSERT_TRUE(command);
    // The injector is used on the host queue. sync() returns after handle() is done, so the
    // recorded line can be read straight away.
    services->hostQueue().sync([&] { services->injector()->handle(*command, Rect(0, 0, 1280, 800)); });
    std::ifstream log(f.dir.file("input.jsonl"));
    std::string line;
    ASSERT_TRUE(std::getline(log, line));
    auto event = nlohmann::json::parse(line);
    // The stored "Ctrl" arrives under its key name Control_L, so this covers the translation of
    // the chord as well as its way to the injector.
    EXPECT_EQ(event["keys"], (std::vector<std::string>{"Control_L", "F1"})) << line;
}

TEST(AppServicesTest, CaptureAllowedFollowsTestPatternThenSwitchThenPreflight) {
    Fixture f;
    // Sets both switches, to show that the test pattern wins over the simulated refusal.
    auto pattern = f.config();
    pattern.testPattern = f.dir.file("pattern.png");
    pattern.simulateNoCapture = true;
    auto noCapture = f.config();
    noCapture.simulateNoCapture = true;

    auto withPattern = f.make(pattern);
    auto without = f.make(noCapture);
    auto asked = f.make(f.config());
    // The same three sets are asked in both rounds, so an answer remembered from the first would
    // fail the second.
    for (bool readable : {false, true}) {
        f.platform->screen = readable;
        EXPECT_TRUE(withPattern->captureAllowed());
        EXPECT_FALSE(without->captureAllowed());
        EXPECT_EQ(asked->captureAllowed(), readable);  // asked afresh at every call
    }
}

// Each override reaches the devices (what the server tells them) and the views (what the model
// shows) alike, whatever the desktop itself allows.
TEST(AppServicesTest, EachPermissionOverrideIsOneAnswerForTheViewsAndTheDevices) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas below cannot capture anything and get the
        // folder as an argument.
        void (*set)(AppConfig&, const std::string& dir);
        bool capture, input;
    };
    // The first row is the platform's and the sink's own answer: no screen, but input. The test
    // pattern turns capture on against the platform, and the missing accessibility turns input off
    // against the sink.
    const Case cases[] = {
        {"none", [](AppConfig&, const std::string&) {}, false, true},
        {"test pattern", [](AppConfig& c, const std::string& d) { c.testPattern = d + "/pattern.png"; }, true, true},
        {"no capture", [](AppConfig& c, const std::string&) { c.simulateNoCapture = true; }, false, true},
        {"no accessibility", [](AppConfig& c, const std::string&) { c.simulateNoAccessibility = true; }, false, false},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.platform->screen = false;
        auto config = f.config();
        c.set(config, f.dir.path());
        auto services = f.make(config);
        auto model = AppModel::make(f.mainQueue, f.platform);
        model->attach(services);
        // What a device would be told, taken from the server's own dependencies without starting
        // the server or connecting anything.
        const auto state = services->server()->deps().hostState(std::nullopt, std::nullopt);
        EXPECT_EQ(state.capture, c.capture) << c.name;
        EXPECT_EQ(state.input, c.input) << c.name;
        EXPECT_EQ(model->screenRecordingGranted(), c.capture) << c.name;
        EXPECT_EQ(model->accessibilityGranted(), c.input) << c.name;
    }
}

TEST(AppServicesTest, FakeSecondDisplayIsListedAfterConstructionAndEveryReload) {
    Fixture f;
    auto c = f.config();
    c.fakeSecondDisplay = true;
    auto services = f.make(c);
    // Round 0 sees the list as construction left it, round 1 the list after a reload, which must
    // neither lose the extra display nor add it twice.
    for (int round = 0; round < 2; ++round) {
        auto list = services->displays()->displays();
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0], mainDisplay());
        EXPECT_EQ(list[1], DisplayManager::debugDisplay());
        services->displays()->reload();
    }
    EXPECT_EQ(f.make(f.config())->displays()->displays().size(), 1u);
}

TEST(AppServicesTest, PermissionPollBroadcastsOnlyWhenThePairChanges) {
    Fixture f;
    auto services = f.make(f.config());
    int broadcasts = 0;
    services->onBroadcastState = [&] { ++broadcasts; };
    f.mainQueue->runInBackground();
    f.onMain([&] { services->start(); });

    // Returns only after the poll has run on the main queue, so the count can be compared right
    // after each call.
    auto poll = [&] { f.onMain([&] { services->pollPermissions(); }); };
    poll();
    EXPECT_EQ(broadcasts, 0) << "start() records the first pair; an unchanged pair is not news";
    f.platform->screen = true;
    poll();
    EXPECT_EQ(broadcasts, 1);
    poll();
    EXPECT_EQ(broadcasts, 1);
    f.mainQueue->stop();
}

TEST(AppServicesTest, SettingsWriteFromAnotherThreadBroadcastsThenUpdatesWebAccessOnMain) {
    Fixture f;
    auto services = f.make(f.config());
    // The callbacks run on the background thread of the main queue while the test thread waits and
    // reads.
    std::mutex lock;
    std::vector<std::string> calls;
    auto record = [&](const char* what) {
        std::lock_guard guard(lock);
        calls.push_back(std::string(what) + (f.mainQueue->isCurrent() ? "@main" : "@elsewhere"));
    };
    services->onBroadcastState = [&] { record("broadcast"); };
    services->onUpdateWebAccess = [&] { record("web"); };
    f.mainQueue->runInBackground();
    f.onMain([&] { services->start(); });

    // A thread that is neither the main queue's nor the test's. Joining it means the write is
    // done, while the two callbacks may still be on their way.
    std::thread([&] { services->settings()->setAllowAudio(false); }).join();
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard guard(lock);
        return calls.size() >= 2;
    }));
    // Stopped before the list is read without the lock.
    f.mainQueue->stop();
    EXPECT_EQ(calls, (std::vector<std::string>{"broadcast@main", "web@main"}));
}

TEST(AppServicesTest, FrameSourceIsTheFixtureWhateverThePermissionElsePlaceholderOrScreen) {
    Fixture f;
    auto pattern = f.config();
    pattern.testPattern = f.dir.file("pattern.png");
    auto withPattern = f.make(pattern);
    auto plain = f.make(f.config());
    for (bool allowed : {false, true}) {
        EXPECT_TRUE(std::dynamic_pointer_cast<FixtureFrameSource>(withPattern->makeFrameSource(allowed, mainDisplay())));
        // Every call makes a source of its own. Both stay alive until the comparison is over, so
        // equal addresses could only mean a shared one.
        EXPECT_NE(withPattern->makeFrameSource(allowed, mainDisplay()),
                  withPattern->makeFrameSource(allowed, mainDisplay()));
    }
    EXPECT_TRUE(std::dynamic_pointer_cast<PlaceholderSource>(plain->makeFrameSource(false, mainDisplay())));
    // The argument decides here: the fixture's platform still says that the screen is unreadable.
    EXPECT_TRUE(std::dynamic_pointer_cast<ScreenCaptureSource>(plain->makeFrameSource(true, mainDisplay())));
}

TEST(AppServicesTest, PerformanceLogIsOpenedOnlyWhenConfigured) {
    Fixture f;
    auto c = f.config();
    c.perfLog = f.dir.file("perf.jsonl");
    auto logged = f.make(c);
    ASSERT_TRUE(logged->server()->deps().perfLog);
    // Read back from the file while the log is still open, so a written line must not wait in a
    // buffer.
    logged->server()->deps().perfLog->write({{"kind", "frame"}});
    std::string line;
    std::getline(std::ifstream(f.dir.file("perf.jsonl")), line);
    EXPECT_NE(line.find(R"("kind":"frame")"), std::string::npos) << line;
    EXPECT_FALSE(f.make(f.config())->server()->deps().perfLog);
}

TEST(AppServicesTest, InstallsThePlatformsHardwareJPEGSessions) {
    Fixture f;
    int opened = 0;
    // Opening nothing is enough, since the test only asks whether the call arrives at the
    // platform.
    f.platform->jpegSessions = [&](int, int) -> std::unique_ptr<HardwareJPEGSession> {
        ++opened;
        return nullptr;
    };
    auto services = f.make(f.config());
    defaultHardwareJPEGSessionFactory()(64, 32);
    // The factory is shared by the whole process and leads to a lambda that refers to this test's
    // counter, so it has to be taken out before the test ends.
    setDefaultHardwareJPEGSessionFactory({});
    EXPECT_EQ(opened, 1);
}

TEST(AppServicesTest, HandsThePlatformsAdvertiserAndAddressWatchToTheServer) {
    // Held by shared pointer from the test, the factories and the objects they make, so it lasts
    // as long as the longest of them, whichever thread lets go last.
    struct Seen {
        std::mutex lock;
        std::optional<AdvertisedService> advertised;
        bool watching = false;
    };
    struct Advertiser final : ServiceAdvertiser {
        explicit Advertiser(std::shared_ptr<Seen> s) : seen(std::move(s)) {}
        void start(AdvertisedService service, RegistrationHandler) override {
            std::lock_guard guard(seen->lock);
            seen->advertised = std::move(service);
        }
        void stop() override {}
        std::shared_ptr<Seen> seen;
    };
    struct Monitor final : PathMonitor {
        explicit Monitor(std::shared_ptr<Seen> s) : seen(std::move(s)) {}
        void start(std::function<void()>) override {
            std::lock_guard guard(seen->lock);
            seen->watching = true;
        }
        void cancel() override {}
        std::shared_ptr<Seen> seen;
    };
    Fixture f;
    auto seen = std::make_shared<Seen>();
    f.platform->advertiser = [seen] { return std::make_unique<Advertiser>(seen); };
    f.platform->pathMonitor = [seen](asio::io_context&) { return std::make_unique<Monitor>(seen); };
    auto config = f.config();
    config.bonjour = true;
    auto services = f.make(config);
    f.mainQueue->runInBackground();
    f.onMain([&] { services->start(); });

    // The two starts may come in either order and away from this thread, so both are awaited under
    // the lock.
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard guard(seen->lock);
        return seen->advertised && seen->watching;
    }));
    // The server's snapshot is read on the host queue, where the server works.
    auto port = services->hostQueue().sync([&] { return services->server()->snapshot().port; });
    f.mainQueue->stop();
    std::lock_guard guard(seen->lock);
    EXPECT_EQ(seen->advertised->type, "_norvale._tcp");
    // What is announced has to be the port the server really got. The snapshot's port may be
    // absent, so the announced one is wrapped to compare the two, and a missing port fails the
    // test.
    EXPECT_EQ(std::optional<uint16_t>(seen->advertised->port), port);
}
