/*
 * Checks the general settings page: the sentences under its rows, and what the port field accepts
 * and stores. The static helpers that compose the sentences are run through tables of inputs and
 * exact texts, with no page needed. The other tests build a GeneralPage over a model, change the
 * model or type a port, and read the labels and the stored preference back. PowerPlatform lets a
 * test choose the power source and a refusal to keep the computer awake, which then travel through
 * the real services and the model to the label. One test runs a live host, because the port it
 * binds is only known once it listens.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "ModelFixture.hpp"
#include "UiTest.hpp"
#include "ui/main/GeneralPage.hpp"
#include "ui/components/SettingRow.hpp"
#include "ui/components/ThemedLabel.hpp"

using namespace norvale;
using namespace norvale::test;

namespace {
// Both endings start with a space because they are appended to a finished sentence. An isolated
// host gets notStored, the others get restart.
const QString restart = QStringLiteral(" Changes apply the next time Ombrelune starts.");
const QString notStored = QStringLiteral(" The stored port is not used for this state folder.");

// The desktop's answer to keeping the computer awake, and the power source, as a test sets them.
class PowerPlatform final : public TestPlatform {
public:
    // Builds both fakes once and keeps them, so repeated calls of the make methods return the same
    // objects. Their types are local to the constructor, so their fields have to be set here,
    // before only the interface pointers are left.
    PowerPlatform(std::optional<std::string> refusal, bool onPowerAdapter) {
        struct Assertions final : PowerAssertions {
            std::optional<std::string> refusal;
            std::optional<uint32_t> create(PowerAssertionType, std::string_view, std::string* why) override {
                // Without a refusal every request succeeds with the same id, 1. With one, the
                // reason is written only if the caller passed somewhere to put it.
                if (!refusal) return 1;
                if (why) *why = *refusal;
                return std::nullopt;
            }
            void release(uint32_t) override {}
        };
        struct Source final : PowerSourceWatching {
            bool mains = true;
            bool onPowerAdapter() override { return mains; }
            // No watch is handed out, so a change of power source is never reported: it stays as
            // the constructor set it.
            std::unique_ptr<Watch> watch(std::function<void()>) override { return nullptr; }
        };
        auto assertions = std::make_shared<Assertions>();
        assertions->refusal = std::move(refusal);
        auto source = std::make_shared<Source>();
        source->mains = onPowerAdapter;
        assertions_ = assertions;
        source_ = source;
    }
    std::shared_ptr<PowerAssertions> makePowerAssertions() override { return assertions_; }
    std::shared_ptr<PowerSourceWatching> makePowerSource(MainQueue&) override { return source_; }

private:
    std::shared_ptr<PowerAssertions> assertions_;
    std::shared_ptr<PowerSourceWatching> source_;
};
}  // namespace

TEST(GeneralPage, PortDetail) {
    // port is what the server bound and asked is what it was told to bind; web is the browser
    // port. The text says "busy" only when the two differ and a definite port was asked for: 47801
    // against 47800 does, 45063 against 0 does not. The browser sentence needs both browser and
    // web, so a web port with browser off stays unmentioned. With no bound port, a dash takes its
    // place.
    struct Case {
        std::optional<uint16_t> port;
        int64_t asked;
        bool browser;
        std::optional<uint16_t> web;
        bool isolated;
        QString text;
    };
    const Case cases[] = {
        {47800, 47800, false, 47880, false, "Ombrelune listens on port 47800." + restart},
        {47801, 47800, false, std::nullopt, false, "Listening on 47801 because 47800 was busy." + restart},
        {std::nullopt, 47800, true, std::nullopt, false, "Ombrelune listens on port —." + restart},
        {47800, 47800, true, 47880, false, "Ombrelune listens on port 47800. Browsers use port 47880." + restart},
        // The server got what it asked for: a preference stored since then is no busy port.
        {47800, 47800, true, std::nullopt, false, "Ombrelune listens on port 47800." + restart},
        // A state folder of its own: the stored port is never used, so no restart picks it up.
        {47800, 47800, false, std::nullopt, true, "Ombrelune listens on port 47800." + notStored},
        {47801, 47800, true, 47880, true,
         "Listening on 47801 because 47800 was busy. Browsers use port 47880." + notStored},
        {std::nullopt, 47800, false, std::nullopt, true, "Ombrelune listens on port —." + notStored},
        // --port 0 takes any free port: nothing was busy.
        {45063, 0, false, std::nullopt, true, "Ombrelune listens on port 45063." + notStored},
        {45063, 0, false, std::nullopt, false, "Ombrelune listens on port 45063." + restart},
    };
    for (const auto& c : cases) {
        ServerSnapshot s = ServerSnapshot::empty(fixedNow());
        s.port = c.port;
        s.webPort = c.web;
        EXPECT_EQ(GeneralPage::portDetail(s, c.asked, c.browser, c.isolated), c.text);
    }
}

// A host on its own state folder listens on its --port (here any free one), whatever the field
// holds: the detail names the bound port and says the stored one is not used there.
TEST(GeneralPage, AnIsolatedHostSaysItsStoredPortIsNotUsed) {
    LiveHost host;
    const auto& model = host.model;
    // Stored before the page is built, so the field starts with a port the host is not using.
    model->setPreferredPort(49000);
    GeneralPage page(model);
    // The host binds its port in its own time, so events run until it is known. This has to be an
    // ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->server().port.has_value(); }, 10000));
    const QString port = QString::number(*model->server().port);
    // Makes sure the two ports differ; otherwise the checks below could not tell which one the
    // field and the sentence show.
    EXPECT_NE(port, "49000");
    EXPECT_EQ(page.portField()->text(), "49000");
    EXPECT_EQ(page.portDetailLabel()->text(), "Ombrelune listens on port " + port + "." + notStored);
    EXPECT_TRUE(stopHost(*host.services));
}

TEST(GeneralPage, PreferenceTypedAfterLaunchIsNotCalledBusy) {
    auto model = makeModel();
    model->apply(listeningServer());  // bound to 47800, as asked
    GeneralPage page(model);
    page.portField()->setText("2000");
    // Stores 2000 while the server stays bound to 47800. The sentence must compare the bound port
    // with the one the server was asked for; compared with the new preference, it would wrongly
    // call 2000 busy.
    page.applyPort();
    EXPECT_EQ(model->preferredPort(), 2000);
    EXPECT_TRUE(page.portDetailLabel()->text().startsWith("Ombrelune listens on port 47800. "))
        << page.portDetailLabel()->text().toStdString();
}

TEST(GeneralPage, ApplyPort) {
    struct Case { const char* typed; std::optional<int64_t> stored; };
    // Accepted ports run from 1024 to 65535, both included. A leading plus is allowed, but a minus
    // or a space anywhere is not. The long row of nines is more than 64 bits can hold and must be
    // refused, not wrapped round to some valid port.
    for (const auto& c : {Case{"2000", 2000}, Case{"+2000", 2000}, Case{"1024", 1024}, Case{"65535", 65535},
                          Case{"80", std::nullopt}, Case{"65536", std::nullopt}, Case{"-2000", std::nullopt},
                          Case{"abc", std::nullopt}, Case{" 2000", std::nullopt}, Case{"", std::nullopt},
                          Case{"99999999999999999999999", std::nullopt}, Case{"20 00", std::nullopt}}) {
        EXPECT_EQ(GeneralPage::acceptedPort(QString::fromUtf8(c.typed)), c.stored) << c.typed;
        auto model = makeModel();
        GeneralPage page(model);
        page.portField()->setText(QString::fromUtf8(c.typed));
        // The Return key takes the same path as a user, so this covers the field's connection to
        // the model and not just the parsing above.
        QTest::keyClick(page.portField(), Qt::Key_Return);
        // 47800 is the port the model starts with, so a refused entry must leave it as it was.
        EXPECT_EQ(model->preferredPort(), c.stored.value_or(47800)) << c.typed;
        // Accepted text stays as typed; anything else shows the stored port again.
        EXPECT_EQ(page.portField()->text(), c.stored ? QString::fromUtf8(c.typed) : QStringLiteral("47800"));
    }
}

TEST(GeneralPage, ReachableAndBrowserDetails) {
    const QString asleep = "Your computer sleeps as usual, and phones can’t connect while it’s asleep.";
    const QString battery = "On battery now, so your computer sleeps as usual. Plug it in and phones can connect any time.";
    const QString awake = "Keeps your computer awake so phones can connect any time. The screen still turns off and "
                          "locks. Closing the lid still puts it to sleep.";
    const std::string noBus = "no system bus (No such file or directory)";
    const QString refused = "Can’t keep your computer awake: no system bus (No such file or directory). It sleeps as "
                            "usual, and phones can’t connect while it’s asleep.";
    struct Case { StayReachable mode; bool held; std::string failure; QString text; };
    // The order of the cases matters. Off wins over everything, even a held request or a failure.
    // After that a failure is named, whatever the mode. With no failure, onPower that is not held
    // can only mean battery, while always reads as awake even when not held.
    for (const auto& c : {Case{StayReachable::off, true, "", asleep}, Case{StayReachable::onPower, false, "", battery},
                          Case{StayReachable::onPower, true, "", awake}, Case{StayReachable::always, false, "", awake},
                          // Not held because the desktop refused: said as such, never as a battery.
                          Case{StayReachable::onPower, false, noBus, refused},
                          Case{StayReachable::always, false, noBus, refused},
                          Case{StayReachable::off, false, noBus, asleep}})
        EXPECT_EQ(GeneralPage::reachableDetail(c.mode, c.held, c.failure), c.text);

    const QString notice = "Browser pages are served over plain HTTP on your network. Sessions are still end-to-end "
                           "encrypted, and new devices still need your approval.";
    ServerSnapshot failed = ServerSnapshot::empty(fixedNow());
    failed.webError = "Port 47880 is in use.";
    // Copies the failed snapshot with its error still in it, to show that a listening web server
    // hides a leftover error. The error also stays out of the text while browsers are not allowed.
    ServerSnapshot listening = failed;
    listening.webListening = true;
    EXPECT_EQ(GeneralPage::browserDetail(true, failed), notice + " Port 47880 is in use.");
    EXPECT_EQ(GeneralPage::browserDetail(false, failed), notice);
    EXPECT_EQ(GeneralPage::browserDetail(true, listening), notice);
}

// The stay-reachable keeper of a real service set, its refusal carried through the model to the row:
// "On battery now" only when the power source says battery.
TEST(GeneralPage, StayReachableNamesWhyTheComputerIsNotKeptAwake) {
    const std::string noBus = "no system bus (No such file or directory)";
    // The last two cases differ only in mode. On battery, onPower has no reason to hold the
    // computer awake, so the missing bus goes unmentioned; always wants it held even then, so the
    // refusal shows.
    struct Case {
        const char* what;
        std::optional<std::string> refusal;
        bool mains;
        StayReachable mode;
        const char* starts;
    } cases[] = {
        {"held on mains", std::nullopt, true, StayReachable::onPower, "Keeps your computer awake"},
        {"on battery", std::nullopt, false, StayReachable::onPower, "On battery now"},
        {"no bus on mains", noBus, true, StayReachable::onPower, "Can’t keep your computer awake: no system bus ("},
        {"no bus, always", noBus, false, StayReachable::always, "Can’t keep your computer awake: no system bus ("},
        {"no bus on battery", noBus, false, StayReachable::onPower, "On battery now"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // This queue is never advanced here, so the label must be right as soon as the mode is
        // set.
        auto mainQueue = std::make_shared<ManualMainQueue>();
        auto platform = std::make_shared<PowerPlatform>(c.refusal, c.mains);
        auto services = isolatedServices(dir.path(), mainQueue, platform);
        auto model = AppModel::make(mainQueue, platform, fixedNow);
        model->attach(services);
        GeneralPage page(model);
        // Going through off first makes the next call a real change, whichever mode the model
        // started with.
        model->setStayReachable(StayReachable::off);
        model->setStayReachable(c.mode);
        const QString text = page.reachableRow()->detailLabel()->text();
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.starts))) << c.what << ": " << text.toStdString();
        // Only "no bus on mains" has both a refusal and mains power, so the pictures are saved
        // once.
        if (c.refusal && c.mains) {  // an isolated host on a machine without a system bus, as it looks
            for (Appearance a : {Appearance::light, Appearance::dark})
                saveImage(RenderHarness::render(page, {696, 0}, 2, a, Theme::color(ThemeColor::bg, a)),
                          "general-page-isolated-no-bus-" + appearanceName(a));
        }
    }
}

TEST(GeneralPage, FollowsTheModelAndResetsTheFieldWhenShown) {
    auto model = makeModel();
    model->setStayReachable(StayReachable::onPower);
    GeneralPage page(model);
    EXPECT_EQ(page.launchRow()->detailLabel()->text(), "Start Ombrelune quietly in the tray when you log in.");
    EXPECT_TRUE(page.reachableRow()->detailLabel()->text().startsWith("On battery now"));
    // The page has not been shown yet: its labels follow the model even while it is hidden.
    model->setStayReachable(StayReachable::off);
    EXPECT_TRUE(page.reachableRow()->detailLabel()->text().startsWith("Your computer sleeps"));

    page.portField()->setText("3000");  // typed, never submitted
    page.show();
    // Showing the page puts the stored port back in the field, so text that was never submitted
    // does not pass for a setting. The preference itself is untouched.
    EXPECT_EQ(page.portField()->text(), "47800");
    EXPECT_EQ(model->preferredPort(), 47800);
    page.hide();
}

TEST(GeneralPage, Images) {
    auto model = makeModel();
    ServerSnapshot s = listeningServer();
    // A port other than the 47800 asked for gives the port row its longer "busy" sentence in the
    // picture.
    s.port = 47801;
    s.webListening = false;
    s.webError = "Port 47880 is in use.";
    model->apply(s);
    GeneralPage page(model);
    for (Appearance a : {Appearance::light, Appearance::dark}) {
        const QImage image = RenderHarness::render(page, {696, 0}, 2, a, Theme::color(ThemeColor::bg, a));
        saveImage(image, "general-page-" + appearanceName(a));
        // The requested height was 0, so the picture's height has to come from the page itself.
        EXPECT_GT(image.height(), 0);
    }
}
