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
const QString restart = QStringLiteral(" Changes apply the next time Ombrelune starts.");
}

TEST(GeneralPage, PortDetail) {
    struct Case { std::optional<uint16_t> port; int64_t asked; bool browser; std::optional<uint16_t> web; QString text; };
    const Case cases[] = {
        {47800, 47800, false, 47880, "Ombrelune listens on port 47800." + restart},
        {47801, 47800, false, std::nullopt, "Listening on 47801 because 47800 was busy." + restart},
        {std::nullopt, 47800, true, std::nullopt, "Ombrelune listens on port —." + restart},
        {47800, 47800, true, 47880, "Ombrelune listens on port 47800. Browsers use port 47880." + restart},
        // The server got what it asked for: a preference stored since then is no busy port.
        {47800, 47800, true, std::nullopt, "Ombrelune listens on port 47800." + restart},
    };
    for (const auto& c : cases) {
        ServerSnapshot s = ServerSnapshot::empty(fixedNow());
        s.port = c.port;
        s.webPort = c.web;
        EXPECT_EQ(GeneralPage::portDetail(s, c.asked, c.browser), c.text);
    }
}

TEST(GeneralPage, PreferenceTypedAfterLaunchIsNotCalledBusy) {
    auto model = makeModel();
    model->apply(listeningServer());  // bound to 47800, as asked
    GeneralPage page(model);
    page.portField()->setText("2000");
    page.applyPort();
    EXPECT_EQ(model->preferredPort(), 2000);
    EXPECT_TRUE(page.portDetailLabel()->text().startsWith("Ombrelune listens on port 47800. "))
        << page.portDetailLabel()->text().toStdString();
}

TEST(GeneralPage, ApplyPort) {
    struct Case { const char* typed; std::optional<int64_t> stored; };
    for (const auto& c : {Case{"2000", 2000}, Case{"+2000", 2000}, Case{"1024", 1024}, Case{"65535", 65535},
                          Case{"80", std::nullopt}, Case{"65536", std::nullopt}, Case{"-2000", std::nullopt},
                          Case{"abc", std::nullopt}, Case{" 2000", std::nullopt}, Case{"", std::nullopt},
                          Case{"99999999999999999999999", std::nullopt}, Case{"20 00", std::nullopt}}) {
        EXPECT_EQ(GeneralPage::acceptedPort(QString::fromUtf8(c.typed)), c.stored) << c.typed;
        auto model = makeModel();
        GeneralPage page(model);
        page.portField()->setText(QString::fromUtf8(c.typed));
        QTest::keyClick(page.portField(), Qt::Key_Return);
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
    struct Case { StayReachable mode; bool held; QString text; };
    for (const auto& c : {Case{StayReachable::off, true, asleep}, Case{StayReachable::onPower, false, battery},
                          Case{StayReachable::onPower, true, awake}, Case{StayReachable::always, false, awake}})
        EXPECT_EQ(GeneralPage::reachableDetail(c.mode, c.held), c.text);

    const QString notice = "Browser pages are served over plain HTTP on your network. Sessions are still end-to-end "
                           "encrypted, and new devices still need your approval.";
    ServerSnapshot failed = ServerSnapshot::empty(fixedNow());
    failed.webError = "Port 47880 is in use.";
    ServerSnapshot listening = failed;
    listening.webListening = true;
    EXPECT_EQ(GeneralPage::browserDetail(true, failed), notice + " Port 47880 is in use.");
    EXPECT_EQ(GeneralPage::browserDetail(false, failed), notice);
    EXPECT_EQ(GeneralPage::browserDetail(true, listening), notice);
}

TEST(GeneralPage, FollowsTheModelAndResetsTheFieldWhenShown) {
    auto model = makeModel();
    model->setStayReachable(StayReachable::onPower);
    GeneralPage page(model);
    EXPECT_EQ(page.launchRow()->detailLabel()->text(), "Start Ombrelune quietly in the tray when you log in.");
    EXPECT_TRUE(page.reachableRow()->detailLabel()->text().startsWith("On battery now"));
    model->setStayReachable(StayReachable::off);
    EXPECT_TRUE(page.reachableRow()->detailLabel()->text().startsWith("Your computer sleeps"));

    page.portField()->setText("3000");  // typed, never submitted
    page.show();
    EXPECT_EQ(page.portField()->text(), "47800");
    EXPECT_EQ(model->preferredPort(), 47800);
    page.hide();
}

TEST(GeneralPage, Images) {
    auto model = makeModel();
    ServerSnapshot s = listeningServer();
    s.port = 47801;
    s.webListening = false;
    s.webError = "Port 47880 is in use.";
    model->apply(s);
    GeneralPage page(model);
    for (Appearance a : {Appearance::light, Appearance::dark}) {
        const QImage image = RenderHarness::render(page, {696, 0}, 2, a, Theme::color(ThemeColor::bg, a));
        saveImage(image, "general-page-" + appearanceName(a));
        EXPECT_GT(image.height(), 0);
    }
}
