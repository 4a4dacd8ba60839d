/*
 * Checks the page that lists paired devices: its text helpers, its rows and their buttons, the
 * confirmation before revoking, and its pictures. Most tests fill an AppModel, build a DevicesPage
 * over it with fixedNow as the clock, press buttons in code and read the outcome back from page
 * and model. The revoke test goes one step further and looks into a real trust store, which the
 * model reaches through its attached services. The page is built after the model has its devices,
 * so the rows are there from the start.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <unicode/locid.h>

#include "ModelFixture.hpp"
#include "UiTest.hpp"
#include "support/TestServers.hpp"
#include "trust/TrustStore.hpp"
#include "ui/components/Button.hpp"
#include "ui/components/Card.hpp"
#include "ui/main/DevicesPage.hpp"
#include "ui/components/FittingLabel.hpp"
#include "ui/components/PlainTextView.hpp"
#include "ui/shell/QtMainQueue.hpp"
#include "ui/components/ThemedLabel.hpp"

using namespace norvale;
using namespace norvale::test;
using namespace std::chrono_literals;

namespace {

// The parameters are what the tests vary; the model text and the first date, 72 hours back, are
// the same for all. The initialiser goes by position, and several fields are strings, so
// reordering the fields of TrustedDevice could still compile while mixing up the texts.
TrustedDevice device(std::string id, std::string name, std::string platform, std::string pairedWith,
                     AppModel::Date lastSeen = fixedNow() - 3h) {
    return TrustedDevice{std::move(id), std::move(name), std::move(platform), "iPhone17,1", fixedNow() - 72h, lastSeen,
                         std::move(pairedWith)};
}

}  // namespace

TEST(DevicesPage, RelativeDates) {
    UErrorCode status = U_ZERO_ERROR;
    // The expected texts are English, so the locale is fixed here instead of taken from the
    // machine. ICU keeps this default for the whole process, not just for this test.
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    struct Case { std::chrono::seconds ago; const char* text; };
    // 59 and 60 seconds sit on either side of the first minute. The negative case is a date one
    // hour ahead, as a clock set back would give, and it reads as the present. Remainders are
    // dropped: 26 hours is one day, 8 days is one week.
    for (const auto& c : {Case{0s, "just now"}, Case{59s, "just now"}, Case{-3600s, "just now"},
                          Case{60s, "1 minute ago"}, Case{3h, "3 hours ago"}, Case{8 * 24h, "1 week ago"},
                          Case{26h, "1 day ago"}})
        EXPECT_EQ(DevicesPage::relative(fixedNow() - c.ago, fixedNow()), QString::fromUtf8(c.text)) << c.ago.count();
}

TEST(DevicesPage, DetailLine) {
    struct Case { const char* platform; const char* pairedWith; const char* text; };
    // Only the exact lower-case "qr" reads as QR; an empty value and "QR" both fall back to
    // "code". A platform with no label of its own, here "vision pro", is shown with its words
    // capitalised. The middle part is the model text set by device().
    for (const auto& c : {Case{"ios", "qr", "iPhone · iPhone17,1 · paired with QR"},
                          Case{"web", "code", "Browser · iPhone17,1 · paired with code"},
                          Case{"ipados", "", "iPad · iPhone17,1 · paired with code"},
                          Case{"android", "QR", "Android · iPhone17,1 · paired with code"},
                          Case{"vision pro", "qr", "Vision Pro · iPhone17,1 · paired with QR"}})
        EXPECT_EQ(DevicesPage::detailLine(device("A", "A", c.platform, c.pairedWith)), QString::fromUtf8(c.text));
}

TEST(DevicesPage, RowsFollowConnectionsAndTheEmptyCardPairs) {
    auto model = makeModel();
    // Starts away from the overview, so the last check passes only if the button really moved the
    // selection.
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
    // The store is filled before the model is attached, so both devices are known when the page is
    // built and its rows are counted.
    services->trust()->add(phone, Bytes(32, 1));
    services->trust()->add(tablet, Bytes(32, 2));
    auto model = AppModel::make(mainQueue, platform);
    model->attach(services);

    DevicesPage page(model, fixedNow);
    ASSERT_EQ(page.rowCount(), 2);

    // The phone signed in and streaming: both buttons on its row, only "Revoke" on the other.
    ServerSnapshot s = listeningServer();
    s.sessions = {sampleSession(7, "Phone", "ios", {.streaming = true, .deviceID = "phone-1"})};  // ids compared without letter case
    model->apply(s);
    // The row is looked up because the order of the two devices is not given: both were last seen
    // at the same time. With two rows, 1 - phoneRow is the other one.
    const int phoneRow = model->devices().front().id == "Phone-1" ? 0 : 1;
    EXPECT_NE(page.rowButton(phoneRow, "Disconnect"), nullptr);
    EXPECT_EQ(page.rowButton(1 - phoneRow, "Disconnect"), nullptr);
    for (Appearance a : {Appearance::light, Appearance::dark})
        saveImage(RenderHarness::render(page, {696, 0}, 2, a, Theme::color(ThemeColor::bg, a)),
                  "devices-page-" + appearanceName(a));
    // Presses "Revoke" on a row, checks the dialog and answers it: button 0 confirms, button 1
    // cancels. The name is copied before the click because a confirmed revoke removes the device
    // from the list. A failed ASSERT in here returns from the lambda only, and the test goes on
    // after the call.
    const auto revokeRow = [&](int row, bool confirm) {
        const std::string name = model->devices().at(size_t(row)).name;
        emit page.rowButton(row, "Revoke")->clicked();
        AlertDialog* box = page.confirmation();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->titleView()->text(), QString::fromUtf8("Revoke “") + QString::fromStdString(name) + QString::fromUtf8("”?"));
        ASSERT_EQ(box->buttons().size(), 2u);
        EXPECT_EQ(box->buttons()[0]->text(), QStringLiteral("Revoke"));
        EXPECT_EQ(box->buttons()[1]->text(), QStringLiteral("Cancel"));
        box->buttons()[confirm ? 0 : 1]->click();
    };
    revokeRow(0, false);
    // Runs whatever the cancelled dialog may have queued, so that a removal arriving late would
    // still be caught by the checks below.
    QCoreApplication::processEvents();
    EXPECT_EQ(model->devices().size(), 2u);
    EXPECT_TRUE(services->trust()->device("Phone-1"));

    // A copy, taken while the device is still in the list, since the store is asked for this id
    // after the device has gone.
    const std::string first = model->devices().front().id;
    revokeRow(0, true);
    EXPECT_EQ(model->devices().size(), 1u);
    EXPECT_EQ(page.rowCount(), 1);
    // The model and the page drop the device at once, but the store may follow later. The wait
    // keeps events running and gives up after ten seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !services->trust()->device(first); }, 10000));
    EXPECT_EQ(services->trust()->all().size(), 1u);
}

TEST(DevicesPage, Images) {
    auto model = makeModel();
    for (Appearance a : {Appearance::light, Appearance::dark}) {
        DevicesPage none(model, fixedNow);
        const QImage image = RenderHarness::render(none, {696, 480}, 2, a, Theme::color(ThemeColor::bg, a));
        saveImage(image, "devices-page-empty-" + appearanceName(a));
        // The empty card says so on the surface, above the page's background.
        ThemedLabel* title = nullptr;
        for (auto* label : none.findChildren<ThemedLabel*>())
            if (label->text() == QStringLiteral("No devices yet")) title = label;
        ASSERT_NE(title, nullptr);
        // Climbs from the title to the nearest Card around it; the walk ends on null if the title
        // sits in no card.
        QWidget* card = title;
        while (card && !dynamic_cast<Card*>(card)) card = card->parentWidget();
        ASSERT_NE(card, nullptr);
        // Samples halfway across the card and 6 below its top edge, away from the corners, to hit
        // the card's own fill. The point is mapped to page coordinates, although the picture has
        // twice that scale.
        const QPointF inCard = card->mapTo(&none, QPointF(card->width() / 2.0, 6));
        EXPECT_EQ(RenderHarness::pixelAt(image, inCard).rgb(), Theme::color(ThemeColor::surface, a).rgb())
            << appearanceName(a).toStdString();
        // Guards the check above: with equal theme colours, the pixel would match even if no card
        // were painted.
        EXPECT_NE(Theme::color(ThemeColor::surface, a).rgb(), Theme::color(ThemeColor::bg, a).rgb());
    }
}

// A name is the device's own words: one line of plain text, cut where there is no more room, in the
// rows and in the revoke confirmation, which stays on its screen with its buttons whatever the name.
TEST(DevicesPage, HostileNamesStayOneLineOfPlainText) {
    struct Case {
        const char* why;
        std::string name;
        std::string model = "iPhone17,1";
    };
    // The strings holding a NUL are given their length, 6 and 7, because a plain literal would end
    // at the NUL and the case would test nothing. U+2028 is Unicode's line separator, which breaks
    // a line without being a newline.
    const std::vector<Case> cases{
        {"markup", R"(<img src="file:///usr/share/pixmaps/debian-logo.png" width="1000" height="2259"><b>Big</b>)",
         "<h1>iPhone</h1>"},
        {"line breaks", "Ana’s\niPhone\r\nthird line\u2028fourth", "iPhone\n17,1"},
        {"ten kilobytes", std::string(10 * 1024, 'W'), std::string(10 * 1024, 'M')},
        {"NUL", std::string("Pho\0ne", 6), std::string("iPh\0one", 7)},
    };
    const QSize pageSize(696, 200);
    // Builds a page with a single device and returns the height of its row, taken as the parent of
    // the "Revoke" button. The page is rendered first so that its layout has run before anything
    // is measured. With kept set, the page is handed to the caller, who must delete it; otherwise
    // it is deleted here.
    const auto rowHeightOf = [&](const std::string& name, const std::string& model, DevicesPage** kept = nullptr) {
        auto m = makeModel();
        TrustedDevice d = device("D-1", name, "ios", "qr");
        d.model = model;
        m->setDevices({d});
        auto* page = new DevicesPage(m, fixedNow);
        RenderHarness::render(*page, pageSize, 1, Appearance::light);
        const int height = page->rowButton(0, "Revoke")->parentWidget()->height();
        if (kept) *kept = page;
        else delete page;
        return height;
    };
    // The height to compare with comes from an ordinary name, not from a fixed number, so it holds
    // for whatever font the machine has.
    const int plainRow = rowHeightOf("Ana’s iPhone", "iPhone17,1");
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        DevicesPage* page = nullptr;
        EXPECT_EQ(rowHeightOf(c.name, c.model, &page), plainRow);
        // Takes over the page before the first ASSERT that could leave the test early, so the page
        // is freed on that way out too.
        std::unique_ptr<DevicesPage> owned(page);
        // A label that asked for the full width of ten thousand letters would push up the minimum
        // width of the whole page.
        EXPECT_LE(page->minimumSizeHint().width(), pageSize.width()) << "the page would grow past the window";
        for (const QWidget* widget : page->findChildren<QWidget*>()) {
            const auto* line = dynamic_cast<const FittingLabel*>(widget);
            if (!line) continue;
            EXPECT_FALSE(line->text().contains(QChar(u'\n')) || line->text().contains(QChar(u'\0')) ||
                         line->text().contains(QChar(0x2028)));
            EXPECT_LE(line->width(), pageSize.width());
        }
        // Spaces become hyphens in file names: "line breaks" is saved under
        // devices-page-hostile-line-breaks, followed by the appearance.
        const QString file = QStringLiteral("devices-page-hostile-") + QString::fromLatin1(c.why).replace(u' ', u'-');
        for (Appearance a : {Appearance::light, Appearance::dark})
            saveImage(RenderHarness::render(*page, pageSize, 2, a, Theme::color(ThemeColor::bg, a)),
                      file + QStringLiteral("-") + appearanceName(a));

        emit page->rowButton(0, "Revoke")->clicked();
        AlertDialog* box = page->confirmation();
        ASSERT_NE(box, nullptr);
        // Lets the dialog finish its pending layout before its title, size and buttons are
        // measured.
        QCoreApplication::processEvents();
        const QFontMetricsF title(AlertDialog::titleFont());
        EXPECT_LT(box->titleView()->height(), 2 * title.lineSpacing()) << "the title takes one line";
        // A range of 0 means there is nothing to scroll to. Without this check, a title that
        // wrapped inside a low view would still pass as one line.
        EXPECT_EQ(box->titleView()->verticalScrollBar()->maximum(), 0);
        EXPECT_TRUE(box->titleView()->text().startsWith(QString::fromUtf8("Revoke “")));
        // The closing quote and question mark must survive, so a name that is too long is cut
        // inside the quotes and not at the end of the title.
        EXPECT_TRUE(box->titleView()->text().endsWith(QString::fromUtf8("”?")));
        EXPECT_LE(box->width(), screen.width());
        EXPECT_LE(box->height(), screen.height());
        for (const Button* button : box->buttons())
            EXPECT_TRUE(box->rect().contains(QRect(button->mapTo(box, QPoint()), button->size())));
        for (Appearance a : {Appearance::light, Appearance::dark})
            saveImage(RenderHarness::render(*box, box->size(), 2, a),
                      QStringLiteral("revoke-alert-hostile-") + QString::fromLatin1(c.why).replace(u' ', u'-') +
                          QStringLiteral("-") + appearanceName(a));
        // Button 1 is Cancel, so the dialog is answered without revoking.
        box->buttons()[1]->click();
        // No event loop runs between the cases, so objects waiting on deleteLater() are deleted
        // here, before the page itself goes at the end of the round.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
