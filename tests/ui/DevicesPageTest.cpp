#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <unicode/locid.h>

#include "ModelFixture.hpp"
#include "UiTest.hpp"
#include "support/TestServers.hpp"
#include "trust/TrustStore.hpp"
#include "ui/DevicesPage.hpp"
#include "ui/QtMainQueue.hpp"

using namespace norvale;
using namespace norvale::test;
using namespace std::chrono_literals;

namespace {

TrustedDevice device(std::string id, std::string name, std::string platform, std::string pairedWith,
                     AppModel::Date lastSeen = fixedNow() - 3h) {
    return TrustedDevice{std::move(id), std::move(name), std::move(platform), "iPhone17,1", fixedNow() - 72h, lastSeen,
                         std::move(pairedWith)};
}

SessionSnapshot signedIn(int64_t id, std::string deviceID, bool streaming) {
    SessionSnapshot s;
    s.id = id;
    s.deviceID = std::move(deviceID);
    s.name = "Phone";
    s.platform = "ios";
    s.phase = SessionSnapshot::Phase::connected;
    s.streaming = streaming;
    return s;
}

}  // namespace

TEST(DevicesPage, RelativeDates) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    struct Case { std::chrono::seconds ago; const char* text; };
    for (const auto& c : {Case{0s, "just now"}, Case{59s, "just now"}, Case{-3600s, "just now"},
                          Case{60s, "1 minute ago"}, Case{3h, "3 hours ago"}, Case{8 * 24h, "1 week ago"},
                          Case{26h, "1 day ago"}})
        EXPECT_EQ(DevicesPage::relative(fixedNow() - c.ago, fixedNow()), QString::fromUtf8(c.text)) << c.ago.count();
}

TEST(DevicesPage, DetailLine) {
    struct Case { const char* platform; const char* pairedWith; const char* text; };
    for (const auto& c : {Case{"ios", "qr", "iPhone · iPhone17,1 · paired with QR"},
                          Case{"web", "code", "Browser · iPhone17,1 · paired with code"},
                          Case{"ipados", "", "iPad · iPhone17,1 · paired with code"},
                          Case{"android", "QR", "Android · iPhone17,1 · paired with code"},
                          Case{"vision pro", "qr", "Vision Pro · iPhone17,1 · paired with QR"}})
        EXPECT_EQ(DevicesPage::detailLine(device("A", "A", c.platform, c.pairedWith)), QString::fromUtf8(c.text));
}

TEST(DevicesPage, RowsFollowConnectionsAndTheEmptyCardPairs) {
    auto model = makeModel();
    model->setSelection(AppModel::SidebarItem::devices);
    DevicesPage page(model, fixedNow);
    EXPECT_EQ(page.rowCount(), 0);
    ASSERT_NE(page.pairButton(), nullptr);
    emit page.pairButton()->clicked();
    EXPECT_EQ(model->selection(), AppModel::SidebarItem::overview);
}

// Revoke through a real trust store on a temporary folder: cancel keeps, confirm forgets.
TEST(DevicesPage, RevokeAsksFirst) {
    TempDir dir;
    auto mainQueue = std::make_shared<QtMainQueue>();
    auto platform = std::make_shared<TestPlatform>();
    auto services = isolatedServices(dir.path(), mainQueue, platform);
    const TrustedDevice phone = device("Phone-1", "Ana’s iPhone", "ios", "qr");
    const TrustedDevice tablet = device("Tab-1", "Tablet", "ipados", "code");
    services->trust()->add(phone, Bytes(32, 1));
    services->trust()->add(tablet, Bytes(32, 2));
    auto model = AppModel::make(mainQueue, platform);
    model->attach(services);

    DevicesPage page(model, fixedNow);
    ASSERT_EQ(page.rowCount(), 2);

    // The phone signed in and streaming: both buttons on its row, only "Revoke" on the other.
    ServerSnapshot s = listeningServer();
    s.sessions = {signedIn(7, "phone-1", true)};  // ids compared without letter case
    model->apply(s);
    const int phoneRow = model->devices().front().id == "Phone-1" ? 0 : 1;
    EXPECT_NE(page.rowButton(phoneRow, "Disconnect"), nullptr);
    EXPECT_EQ(page.rowButton(1 - phoneRow, "Disconnect"), nullptr);
    for (Appearance a : {Appearance::light, Appearance::dark})
        saveImage(RenderHarness::render(page, {696, 0}, 2, a, Theme::color(ThemeColor::bg, a)),
                  "devices-page-" + appearanceName(a));
    const auto revokeRow = [&](int row, bool confirm) {
        emit page.rowButton(row, "Revoke")->clicked();
        QMessageBox* box = page.confirmation();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), QString::fromUtf8("Revoke “") + page.confirmation()->text().mid(8));
        for (auto* button : box->buttons())
            if ((box->buttonRole(button) == QMessageBox::DestructiveRole) == confirm) {
                button->click();
                break;
            }
    };
    revokeRow(0, false);
    QCoreApplication::processEvents();
    EXPECT_EQ(model->devices().size(), 2u);
    EXPECT_TRUE(services->trust()->device("Phone-1"));

    const std::string first = model->devices().front().id;
    revokeRow(0, true);
    EXPECT_EQ(model->devices().size(), 1u);
    EXPECT_EQ(page.rowCount(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !services->trust()->device(first); }, 10000));
    EXPECT_EQ(services->trust()->all().size(), 1u);
}

TEST(DevicesPage, Images) {
    auto model = makeModel();
    for (Appearance a : {Appearance::light, Appearance::dark}) {
        DevicesPage none(model, fixedNow);
        saveImage(RenderHarness::render(none, {696, 480}, 2, a, Theme::color(ThemeColor::bg, a)),
                  "devices-page-empty-" + appearanceName(a));
    }
}
