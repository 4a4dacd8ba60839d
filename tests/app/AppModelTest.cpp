// The application model on a hand-turned main queue and a hand-set clock, detached and attached to a
// service set that is built but not started (isolated state, recording input, no X server needed).
#include "app/AppModel.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "app/AppServices.hpp"
#include "app/InUseHandler.hpp"
#include "server/SystemInfo.hpp"
#include "support/ManualMainQueue.hpp"
#include "support/Samples.hpp"
#include "support/TestPlatform.hpp"
#include "support/IsolatedConfig.hpp"
#include "support/TestServers.hpp"

using namespace norvale;
using namespace norvale::test;
using namespace std::chrono_literals;
using P = AppModel::Property;

namespace {

class AppModelTest : public ::testing::Test {
protected:
    // The clock callback reads now_ at each call, so a test could move the time under a living
    // model. What each model publishes goes into the one published_ list, and a second call
    // replaces the observer held in token_; tests that make several models clear the list in
    // between where they compare it.
    std::shared_ptr<AppModel> makeModel() {
        auto model = AppModel::make(queue_, platform_, [this] { return now_; });
        token_ = model->observe([this](P p) { published_.push_back(p); });
        return model;
    }

    // Every set made in one test uses the same folder and so the same stored settings. The write
    // counter is connected after construction, so it leaves out anything stored while the set was
    // being built.
    std::shared_ptr<AppServices> makeServices() {
        AppConfig c = test::isolatedConfig(dir_.path());
        auto services = AppServices::make(c, queue_, platform_);
        services->settings()->setOnChange([this] { ++settingsWrites_; });
        return services;
    }

    // For checks where other properties may be published too and their order does not matter.
    size_t count(P property) const { return size_t(std::count(published_.begin(), published_.end(), property)); }

    test::TempDir dir_;
    std::shared_ptr<test::ManualMainQueue> queue_ = std::make_shared<test::ManualMainQueue>();
    std::shared_ptr<test::TestPlatform> platform_ = std::make_shared<test::TestPlatform>(false, false);
    // A fixed time, so snapshots and device dates compare equal in every run.
    AppModel::Date now_ = AppModel::Date(std::chrono::seconds(1'800'000'000));
    std::vector<P> published_;
    std::shared_ptr<AppModel::Observer> token_;
    int settingsWrites_ = 0;
};

TEST_F(AppModelTest, StartsAtItsInitialValues) {
    auto model = makeModel();
    EXPECT_EQ(model->server(), ServerSnapshot::empty(now_));
    EXPECT_TRUE(model->devices().empty() && model->approvals().empty());
    EXPECT_FALSE(model->accessibilityGranted() || model->screenRecordingGranted() || model->screenRecordingAsked());
    EXPECT_EQ(model->hostName(), SystemInfo::computerName());
    EXPECT_EQ(model->hostModel(), SystemInfo::hardwareModel());
    EXPECT_EQ(model->hostID(), "");
    EXPECT_FALSE(model->launchAtLogin() || model->launchAtLoginNeedsApproval() || model->reachableHeld());
    EXPECT_EQ(model->selection(), AppModel::SidebarItem::overview);
    EXPECT_TRUE(model->allowNewDevices() && model->allowBrowser() && model->allowExtend() && model->allowAudio());
    EXPECT_TRUE(model->keepAwake() && model->glowEnabled());
    EXPECT_EQ(model->pairingQR(), PairingQRKind::app);
    EXPECT_EQ(model->maxFPS(), 60);
    EXPECT_EQ(model->defaultQuality(), StreamQuality::automatic);
    EXPECT_EQ(model->preferredPort(), 47800);
    EXPECT_EQ(model->stayReachable(), StayReachable::onPower);
    EXPECT_FALSE(model->isAttached());
    // A new model starts no timer; the permission test below relies on the services' poll instead.
    EXPECT_EQ(queue_->pendingTimers(), 0u);

    // Raw values, in order; an unknown text names nothing.
    std::vector<std::string_view> pages;
    // Walks the table in its own order, so moving a page or renaming its raw text fails here.
    for (const auto& [item, raw] : WireEnum<AppModel::SidebarItem>::table) pages.push_back(raw);
    EXPECT_EQ(pages, (std::vector<std::string_view>{"overview", "devices", "permissions", "streaming", "general"}));
    EXPECT_EQ(fromWireText<AppModel::SidebarItem>("streaming"), AppModel::SidebarItem::streaming);
    // The lookup is exact about case: "overview" is a page, "Overview" is not.
    EXPECT_EQ(fromWireText<AppModel::SidebarItem>("Overview"), std::nullopt);
    EXPECT_EQ(fromWireText<PairingQRKind>("browser"), PairingQRKind::browser);
    EXPECT_EQ(fromWireText<PairingQRKind>("web"), std::nullopt);
}

// Each mirrored property: how to set it to a value unlike its default, and how the store reads it.
struct Mirror {
    P property;
    std::function<void(AppModel&)> assignOther;
    std::function<void(AppModel&)> assignSame;  // the value it already holds
    // Reads the settings store and not the model, so it shows that the value was really written
    // through.
    std::function<bool(const HostSettings&)> storedOther;
};

// Every assignOther value differs from the default checked in the first test, such as 30 against
// 60 for the frame rate and 50123 against 47800 for the port. With an equal value storedOther
// would hold without any write. A new mirrored setting needs a row here, and the count of ten in
// the sync check goes up with it.
std::vector<Mirror> mirrors() {
    return {
        {P::allowNewDevices, [](AppModel& m) { m.setAllowNewDevices(false); },
         [](AppModel& m) { m.setAllowNewDevices(m.allowNewDevices()); }, [](const HostSettings& s) { return !s.allowNewDevices(); }},
        {P::allowBrowser, [](AppModel& m) { m.setAllowBrowser(false); },
         [](AppModel& m) { m.setAllowBrowser(m.allowBrowser()); }, [](const HostSettings& s) { return !s.allowBrowser(); }},
        {P::allowExtend, [](AppModel& m) { m.setAllowExtend(false); },
         [](AppModel& m) { m.setAllowExtend(m.allowExtend()); }, [](const HostSettings& s) { return !s.allowExtend(); }},
        {P::allowAudio, [](AppModel& m) { m.setAllowAudio(false); },
         [](AppModel& m) { m.setAllowAudio(m.allowAudio()); }, [](const HostSettings& s) { return !s.allowAudio(); }},
        {P::keepAwake, [](AppModel& m) { m.setKeepAwake(false); },
         [](AppModel& m) { m.setKeepAwake(m.keepAwake()); }, [](const HostSettings& s) { return !s.keepAwake(); }},
        {P::glowEnabled, [](AppModel& m) { m.setGlowEnabled(false); },
         [](AppModel& m) { m.setGlowEnabled(m.glowEnabled()); }, [](const HostSettings& s) { return !s.glowEnabled(); }},
        {P::maxFPS, [](AppModel& m) { m.setMaxFPS(30); }, [](AppModel& m) { m.setMaxFPS(m.maxFPS()); },
         [](const HostSettings& s) { return s.maxFPS() == 30; }},
        {P::defaultQuality, [](AppModel& m) { m.setDefaultQuality(StreamQuality::low); },
         [](AppModel& m) { m.setDefaultQuality(m.defaultQuality()); },
         [](const HostSettings& s) { return s.defaultQuality() == StreamQuality::low; }},
        {P::preferredPort, [](AppModel& m) { m.setPreferredPort(50123); },
         [](AppModel& m) { m.setPreferredPort(m.preferredPort()); }, [](const HostSettings& s) { return s.preferredPort() == 50123; }},
        {P::stayReachable, [](AppModel& m) { m.setStayReachable(StayReachable::always); },
         [](AppModel& m) { m.setStayReachable(m.stayReachable()); },
         [](const HostSettings& s) { return s.stayReachable() == StayReachable::always; }},
    };
}

// Runs every row of mirrors() through three states: a detached model, an attached one, and one
// that takes its values from the store. The three differ in who is told of a change: observers in
// all of them, the store only when attached, the two callbacks whenever a setter is used but not
// during a sync.
TEST_F(AppModelTest, SettingsMirrorWritesThroughOnlyWhenAttachedAndNotSyncing) {
    int glow = 0, keepAwake = 0;
    auto callbacks = [&](AppModel& m) {
        m.onGlowChanged = [&] { ++glow; };
        m.onKeepAwakeChanged = [&] { ++keepAwake; };
    };
    // The two settings with a callback of their own. For the other eight the sum of both counters
    // has to stay 0.
    auto calledFor = [](P p) { return p == P::glowEnabled || p == P::keepAwake; };

    // Detached: published, not stored; the two callbacks are called all the same.
    auto detached = makeModel();
    callbacks(*detached);
    for (const auto& m : mirrors()) {
        published_.clear();
        glow = keepAwake = 0;
        m.assignOther(*detached);
        // Compares the whole list, so a detached setter publishes its own property once and
        // nothing besides.
        EXPECT_EQ(published_, std::vector<P>{m.property}) << propertyName(m.property);
        EXPECT_EQ(glow + keepAwake, calledFor(m.property) ? 1 : 0) << propertyName(m.property);
    }

    auto services = makeServices();
    auto model = makeModel();
    callbacks(*model);
    model->attach(services);
    ASSERT_EQ(settingsWrites_, 0) << "attaching stores nothing";
    for (const auto& m : mirrors()) {
        // The same value goes first, while the model still holds its default. Setters do not
        // compare: setting 60 over 60 publishes and writes just as 30 does, so the ten rows make
        // twenty writes.
        for (bool same : {true, false}) {
            published_.clear();
            glow = keepAwake = 0;
            int writes = settingsWrites_;
            (same ? m.assignSame : m.assignOther)(*model);
            // Counts this property alone, because an attached change can set off others:
            // stayReachable also moves the keeper, whose state comes back as reachableHeld.
            EXPECT_EQ(count(m.property), 1u) << propertyName(m.property);
            EXPECT_EQ(settingsWrites_, writes + 1) << propertyName(m.property) << (same ? " same value" : "");
            EXPECT_EQ(glow + keepAwake, calledFor(m.property) ? 1 : 0) << propertyName(m.property);
        }
        EXPECT_TRUE(m.storedOther(*services->settings())) << propertyName(m.property);
    }
    // The stayReachable row left the setting at always, and the setter passed it on to the keeper.
    EXPECT_EQ(services->reachable().mode(), StayReachable::always);
    EXPECT_TRUE(services->reachable().isHeld());
    EXPECT_TRUE(model->reachableHeld()) << "the keeper's change reaches the model";

    // Syncing assigns all ten, writes none back, calls nothing and leaves the keeper alone.
    auto& settings = *services->settings();
    // Changes the store behind the model's back, which gives syncSettings() something to fetch:
    // the model still holds false, 30 and always.
    settings.setAllowNewDevices(true);
    settings.setMaxFPS(24);
    settings.setStayReachable(StayReachable::off);
    published_.clear();
    glow = keepAwake = 0;
    // Read after the three direct writes, so only a write made by syncSettings() itself could move
    // the count.
    int writes = settingsWrites_;
    model->syncSettings();
    EXPECT_EQ(published_.size(), 10u);
    EXPECT_EQ(settingsWrites_, writes);
    EXPECT_EQ(glow + keepAwake, 0);
    // The flag that holds back the write-through has to be down again afterwards, or later changes
    // by the user would not be stored.
    EXPECT_FALSE(model->syncing());
    EXPECT_TRUE(model->allowNewDevices());
    EXPECT_EQ(model->maxFPS(), 24);
    EXPECT_EQ(model->stayReachable(), StayReachable::off);
    // The store and the model now say off while the keeper still says always: the mode reaches the
    // keeper through the setter, not through a sync.
    EXPECT_EQ(services->reachable().mode(), StayReachable::always);
}

TEST_F(AppModelTest, AttachCopiesTheServicesAndUnreadableStoredValuesGiveDefaults) {
    {
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before the services are made. "ultra" names no quality and "fast" is no number,
        // while keepAwake is readable; one bad value must not cost the good ones.
        std::ofstream(dir_.file("settings.json")) << R"({"defaultQuality":"ultra","maxFPS":"fast","keepAwake":false})";
    }
    auto services = makeServices();
    TrustedDevice older{"A", "Older", "ios", "iPhone1,1", now_ - 2h, now_ - 2h, "qr"};
    TrustedDevice newer{"B", "Newer", "android", "Pixel", now_ - 1h, now_ - 1h, "code"};
    services->trust()->add(older, Bytes(32, 1));
    services->trust()->add(newer, Bytes(32, 2));
    // Set before attach(), which reads the login item's state once while it copies the rest.
    platform_->login = HostPlatform::LoginItemStatus::enabled;

    auto model = makeModel();
    model->attach(services);
    EXPECT_EQ(model->hostID(), services->identity().hostID);
    EXPECT_EQ(model->hostName(), services->identity().name);
    EXPECT_EQ(model->defaultQuality(), StreamQuality::automatic);
    EXPECT_EQ(model->maxFPS(), 60);
    EXPECT_FALSE(model->keepAwake());
    // This key is not in the file at all, and a missing value gives the default just as an
    // unreadable one does.
    EXPECT_EQ(model->stayReachable(), StayReachable::onPower);
    ASSERT_EQ(model->devices().size(), 2u);
    EXPECT_TRUE(model->accessibilityGranted()) << "the recording sink is trusted";
    EXPECT_TRUE(model->launchAtLogin());
    // The defaults shown for unreadable values are not written back over what the file holds.
    EXPECT_EQ(settingsWrites_, 0);
}

// One model goes through all the steps, so each is judged against the snapshot before it.
// Reordering the steps changes what they mean.
TEST_F(AppModelTest, EqualSnapshotsPublishOnceAndInUseFollowsZeroAndMore) {
    auto model = makeModel();
    std::vector<bool> inUse;
    model->onInUseChanged = [&](bool now) { inUse.push_back(now); };

    using Ph = SessionSnapshot::Phase;
    // With no sessions this differs from the empty snapshot by the listening flag alone, which is
    // enough to publish.
    auto with = [&](std::vector<SessionSnapshot> sessions) {
        auto s = ServerSnapshot::empty(now_);
        s.listening = true;
        s.sessions = std::move(sessions);
        return s;
    };
    struct Step {
        ServerSnapshot snapshot;
        bool published;
        // All the calls so far, not just this step's. Going from one signed-in device to two
        // leaves it at {true}, since the callback tells of the change between none and some.
        std::vector<bool> inUseAfter;
    };
    // A session that awaits approval or is still connecting does not count as use. So the fourth
    // step publishes without a call, and the eighth, where two signed-in sessions give way to a
    // connecting one, ends the use although a session is still listed.
    const std::vector<Step> steps{
        {ServerSnapshot::empty(now_), false, {}},
        {with({}), true, {}},
        {with({}), false, {}},
        {with({sampleSession(1, "A", "ios", {.phase = Ph::awaitingApproval})}), true, {}},
        {with({signedInSession(1, "A")}), true, {true}},
        {with({signedInSession(1, "A"), signedInSession(2, "B")}), true, {true}},
        {with({signedInSession(1, "A"), signedInSession(2, "B")}), false, {true}},
        {with({sampleSession(2, "B", "ios", {.phase = Ph::connecting})}), true, {true, false}},
        {with({}), true, {true, false}},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        published_.clear();
        model->apply(steps[i].snapshot);
        EXPECT_EQ(count(P::server), steps[i].published ? 1u : 0u) << "step " << i;
        EXPECT_EQ(model->server(), steps[i].snapshot) << "step " << i;
        EXPECT_EQ(inUse, steps[i].inUseAfter) << "step " << i;
    }
}

TEST_F(AppModelTest, ApprovalsAreListedOnceAndDecideRemovesThemAtOnce) {
    // The list behaves alike with and without a server behind it; attached, the decision also goes
    // to the services.
    for (bool attached : {false, true}) {
        auto model = makeModel();
        std::shared_ptr<AppServices> services;
        // The outer pointer keeps hold of the services, which the wait at the end of the round
        // needs.
        if (attached) model->attach(services = makeServices());
        published_.clear();
        model->approvalRequested(sampleRequest(1));
        model->approvalRequested(sampleRequest(2));
        // Request 1 is already listed, so this adds and publishes nothing: four requests, three
        // publications.
        model->approvalRequested(sampleRequest(1));
        model->approvalRequested(sampleRequest(3));
        EXPECT_EQ(count(P::approvals), 3u);
        ASSERT_EQ(model->approvals().size(), 3u);

        model->decide(sampleRequest(2), true);  // the server knows no such session: the entry goes anyway
        ASSERT_EQ(model->approvals().size(), 2u);
        EXPECT_EQ(model->approvals()[0].id, 1);
        EXPECT_EQ(model->approvals()[1].id, 3);
        // Ending a request that is not listed publishes nothing. This matters after decide(),
        // which has already removed the entry when the server's own ending arrives.
        published_.clear();
        model->approvalEnded(2);  // already gone
        model->approvalEnded(99);
        EXPECT_EQ(count(P::approvals), 0u);
        model->approvalEnded(1);
        EXPECT_EQ(count(P::approvals), 1u);
        ASSERT_EQ(model->approvals().size(), 1u);
        EXPECT_EQ(model->approvals()[0].id, 3);
        // Returns once the host queue has worked off what was put there before, so nothing from
        // decide() is still waiting when the round's model and services go.
        if (services) services->hostQueue().sync([] {});
    }
}

TEST_F(AppModelTest, IsConnectedMatchesSignedInSessionsIgnoringCase) {
    auto model = makeModel();
    auto snapshot = ServerSnapshot::empty(now_);
    // The waiting session comes first and its device ID matches too, so finding session 2 shows
    // that sessions not signed in are passed over.
    snapshot.sessions = {sampleSession(1, "Waiting", "ios", {.phase = SessionSnapshot::Phase::awaitingApproval, .deviceID = "abc-DEF"}),
                         sampleSession(2, "Phone", "ios", {.deviceID = "ABC-def"})};
    model->apply(snapshot);
    TrustedDevice device{"Abc-Def", "Phone", "ios", "", {}, {}, "qr"};
    auto found = model->isConnected(device);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, 2);
    // Differs in the last letter only, so ignoring case must not turn into a looser match.
    device.id = "abc-dex";
    EXPECT_FALSE(model->isConnected(device));
}

// Applies snapshots to one detached model and reads back the texts it derives. The first half
// covers the status line, the second whether a browser can connect and, if not, why.
TEST_F(AppModelTest, StatusAndBrowserTexts) {
    using Ph = SessionSnapshot::Phase;
    struct Case {
        bool listening;
        std::optional<std::string> error;
        std::vector<SessionSnapshot> sessions;
        std::string title;
        std::string detail;
        // Chosen apart from the title: signal while a device is signed in, otherwise ok when
        // listening and warn when not. So the last case reads "Not available" in the signal
        // colour.
        ThemeColorToken color;
    };
    // An error shows only while the server is not listening; the second case has the same error as
    // the first and still reads as ready. With several devices the title names the first and
    // counts the others, so three sessions give "A + 2 more", and one streaming session among them
    // is enough for the streaming detail. In the right-to-left case the line break becomes a
    // space, the override character is dropped, and the name is wrapped in a pair of isolate
    // characters.
    const std::vector<Case> cases{
        {false, "Port 47800 is in use", {}, "Not available", "Port 47800 is in use", ThemeColorToken::warn},
        {true, "Port 47800 is in use", {}, "Ready for devices", "Open the app on your phone to connect.", ThemeColorToken::ok},
        {false, std::nullopt, {}, "Ready for devices", "Open the app on your phone to connect.", ThemeColorToken::warn},
        {true, std::nullopt, {sampleSession(1, "Waiting", "ios", {.phase = Ph::awaitingApproval})}, "Ready for devices",
         "Open the app on your phone to connect.", ThemeColorToken::ok},
        {true, std::nullopt, {signedInSession(1, "Ana’s iPhone")}, "In use by Ana’s iPhone", "Connected", ThemeColorToken::signal},
        {true, std::nullopt, {signedInSession(1, "A"), sampleSession(2, "B", "ios", {.streaming = true}), signedInSession(3, "C")},
         "In use by A + 2 more", "Streaming this computer’s screen", ThemeColorToken::signal},
        // A name is one line, and right-to-left letters in it cannot take the count into their run.
        {true, std::nullopt, {signedInSession(1, "\u05E9\u05DC\u05D5\u05DD\n\u202E"), signedInSession(2, "B")},
         "In use by \u2068\u05E9\u05DC\u05D5\u05DD \u2069 + 1 more", "Connected", ThemeColorToken::signal},
        {false, "gone", {signedInSession(1, "A")}, "Not available", "gone", ThemeColorToken::signal},
    };
    auto model = makeModel();
    for (const auto& c : cases) {
        auto s = ServerSnapshot::empty(now_);
        s.listening = c.listening;
        s.error = c.error;
        s.sessions = c.sessions;
        // The same model takes every case in turn, so an error or session from the case before
        // must not linger.
        model->apply(s);
        EXPECT_EQ(model->statusTitle(), c.title);
        EXPECT_EQ(model->statusDetail(), c.detail) << c.title;
        EXPECT_EQ(model->statusColor(), c.color) << c.title;
    }

    struct Browser {
        bool allow;
        bool webListening;
        std::optional<std::string> webError;
        std::string link;
        bool ready;
        std::optional<std::string> reason;
    };
    // The reasons have an order: the switch, then the web server's error, then "Starting…" while
    // the link or the listening is still missing. Ready asks for the switch, the listening and the
    // link, not for the absence of an error, so the last row is ready and still gives a reason.
    const std::vector<Browser> browsers{
        {false, true, std::nullopt, "http://x/#k", false, "Browser access is off"},
        {true, false, "Port 47801 is in use", "", false, "Port 47801 is in use"},
        {true, true, std::nullopt, "", false, "Starting…"},
        {true, false, std::nullopt, "http://x/#k", false, "Starting…"},
        {true, true, std::nullopt, "http://x/#k", true, std::nullopt},
        {true, true, "stale", "http://x/#k", true, "stale"},
    };
    for (const auto& b : browsers) {
        // The switch is the model's own setting and not part of the snapshot, so both have to be
        // set for each row.
        model->setAllowBrowser(b.allow);
        auto s = ServerSnapshot::empty(now_);
        s.webListening = b.webListening;
        s.webError = b.webError;
        s.browserPairURL = b.link;
        model->apply(s);
        EXPECT_EQ(model->browserReady(), b.ready) << b.reason.value_or("ready");
        EXPECT_EQ(model->browserUnavailableReason(), b.reason);
    }
}

TEST_F(AppModelTest, RevokeRemovesTheDeviceAttachedOrNot) {
    auto services = makeServices();
    TrustedDevice phone{"Phone-1", "Phone", "ios", "", now_, now_, "qr"};
    TrustedDevice tablet{"Tab-1", "Tablet", "ipados", "", now_, now_, "code"};
    services->trust()->add(phone, Bytes(32, 1));
    services->trust()->add(tablet, Bytes(32, 2));

    auto model = makeModel();
    model->attach(services);
    ASSERT_EQ(model->devices().size(), 2u);
    published_.clear();
    TrustedDevice otherCase = phone;
    otherCase.id = "phone-1";
    model->revoke(otherCase);  // the list compares ids exactly
    EXPECT_EQ(model->devices().size(), 2u);
    // The entry leaves the model's list within the call, before the store has been told on the
    // host queue.
    model->revoke(phone);
    ASSERT_EQ(model->devices().size(), 1u);
    EXPECT_EQ(model->devices()[0].id, "Tab-1");
    // The store forgets it on the host queue and its change comes back through the main queue.
    services->hostQueue().sync([] {});
    // Has to come after the wait for the host queue; turned earlier, the main queue might not hold
    // the store's change yet.
    queue_->runReady();
    EXPECT_FALSE(services->trust()->device("Phone-1"));
    ASSERT_EQ(model->devices().size(), 1u);
    // At least one publication from revoke() itself and one from the store's change coming back.
    EXPECT_GE(count(P::devices), 2u);

    // This model never saw the services, so its list is empty from the start and revoking must
    // cope with a device it does not list.
    auto detached = makeModel();
    detached->revoke(tablet);
    EXPECT_TRUE(detached->devices().empty());
    EXPECT_TRUE(services->trust()->device("Tab-1")) << "a detached model touches no store";
}

TEST_F(AppModelTest, PermissionsFollowTheServicesPollAndAnnounceOnlyChanges) {
    auto services = makeServices();
    auto model = makeModel();
    model->attach(services);
    // Attaching publishes the first values; they are cleared so that only what the polls announce
    // is left.
    published_.clear();
    services->pollPermissions();
    EXPECT_TRUE(published_.empty());

    // No timer of the model's own: a change waits for the services' next poll.
    platform_->screen = true;
    platform_->login = HostPlatform::LoginItemStatus::requiresApproval;
    // Moving the queue's clock would fire a timer of the model's, so three quiet seconds show that
    // it has none.
    queue_->advance(3s);
    EXPECT_TRUE(published_.empty());
    services->pollPermissions();
    // Waiting for approval is not the same as being on: launchAtLogin stays false and is not
    // published. The order is fixed too, the screen before the login item.
    EXPECT_EQ(published_, (std::vector<P>{P::screenRecordingGranted, P::launchAtLoginNeedsApproval}));
    EXPECT_TRUE(model->screenRecordingGranted());

    // The poll holds the model weakly.
    std::weak_ptr<AppModel> weak = model;
    // Drops the only owner. Neither the services nor the observer in token_ may keep the model
    // alive.
    model.reset();
    EXPECT_TRUE(weak.expired());
    // The poll is still registered with the services and has to do without the model that is gone.
    services->pollPermissions();
}

TEST_F(AppModelTest, AskingForPermissionsChecksAgainAndOpensTheHelpPages) {
    auto model = makeModel();
    platform_->screen = true;  // already granted: the page still opens, a second later
    model->requestScreenRecording();
    EXPECT_TRUE(model->screenRecordingAsked());
    EXPECT_TRUE(model->screenRecordingGranted());
    EXPECT_EQ(platform_->activated, 1);
    // One millisecond short of the delay and then the last one, which pins it to a full second.
    queue_->advance(999ms);
    EXPECT_TRUE(platform_->opened.empty());
    queue_->advance(1ms);
    EXPECT_EQ(platform_->opened, std::vector<std::string>{"help:gnome-help/privacy"});

    platform_->opened.clear();
    platform_->input = true;
    model->requestAccessibility();
    EXPECT_TRUE(model->accessibilityGranted());
    // Unlike the screen's page, this one opens within the call: the queue is not moved in between.
    EXPECT_EQ(platform_->opened, std::vector<std::string>{"help:gnome-help/a11y"});

    platform_->opened.clear();
    // Takes the permission away again, so asking must read the platform afresh and cannot stay at
    // the earlier yes.
    platform_->screen = false;
    model->askScreenRecordingAgain();
    EXPECT_FALSE(model->screenRecordingGranted());
    queue_->advance(1s);
    EXPECT_EQ(platform_->opened, std::vector<std::string>{"help:gnome-help/privacy"});

    platform_->opened.clear();
    model->openLocalNetworkSettings();
    EXPECT_EQ(platform_->opened, std::vector<std::string>{"help:gnome-help/net-firewall-on-off"});

    model->setLaunchAtLogin(true);
    EXPECT_TRUE(model->launchAtLogin());
    model->revealAppInFinder();
    EXPECT_EQ(platform_->revealed, 1);
}

// Counts how often activity is declared and ignores the reason text.
class CountedActivity final : public UserActivity {
public:
    void declare(std::string_view) override { ++declared; }
    int declared = 0;
};

TEST_F(AppModelTest, InUseHandlerFollowsSessionsGlowAndKeepAwake) {
    auto services = makeServices();
    auto model = makeModel();
    auto activity = std::make_shared<CountedActivity>();
    std::vector<bool> glow;
    auto handler = InUseHandler::make(model, activity, [&](bool visible) { glow.push_back(visible); });
    // Installed before the model has any services, so the handler has to find them through the
    // model when they are needed.
    handler->install();
    model->setKeepAwake(true);  // detached: nothing to hold yet
    EXPECT_TRUE(glow.empty());
    model->attach(services);

    auto signedIn = ServerSnapshot::empty(now_);
    signedIn.sessions = {signedInSession(1, "A")};
    auto& keepAwake = services->keepAwake();
    struct Step {
        std::function<void()> act;
        bool glowShown;  // the last glow call
        // The running total since the start of the test, not the calls of this step.
        int declared;
        bool held;
    };
    // The glow shows while a device is signed in and the glow is enabled; keep-awake is held while
    // a device is signed in and keep-awake is on. Activity is declared when the holding begins, so
    // turning keep-awake off and on again takes the total from 1 to 2, while switching the glow
    // leaves it alone. Each step builds on the state the earlier ones left.
    const std::vector<Step> steps{
        {[&] { model->apply(signedIn); }, true, 1, true},
        {[&] { model->setGlowEnabled(false); }, false, 1, true},
        {[&] { model->setKeepAwake(false); }, false, 1, false},
        {[&] { model->setKeepAwake(true); }, false, 2, true},
        {[&] { model->setGlowEnabled(true); }, true, 2, true},
        {[&] { model->apply(ServerSnapshot::empty(now_)); }, false, 2, false},
        {[&] { model->setKeepAwake(false); }, false, 2, false},
        {[&] { model->apply(signedIn); }, true, 2, false},  // keep-awake off: no activity, nothing held
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        steps[i].act();
        ASSERT_FALSE(glow.empty()) << "step " << i;
        // Only the last call counts here, so the handler may repeat a value without failing the
        // test.
        EXPECT_EQ(glow.back(), steps[i].glowShown) << "step " << i;
        EXPECT_EQ(activity->declared, steps[i].declared) << "step " << i;
        EXPECT_EQ(keepAwake.isHeld(), steps[i].held) << "step " << i;
    }
}

}  // namespace
