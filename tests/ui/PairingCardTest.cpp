#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "ModelFixture.hpp"
#include "UiTest.hpp"
#include "server/HostServer.hpp"
#include "support/TestServers.hpp"
#include "ui/components/BrowserQRPlaceholder.hpp"
#include "ui/components/Button.hpp"
#include "ui/main/PairingCard.hpp"
#include "ui/main/PairingTexts.hpp"
#include "ui/shell/QtMainQueue.hpp"
#include "ui/components/TechChip.hpp"

using namespace norvale;
using namespace norvale::test;
using namespace std::chrono_literals;

namespace {

// What an independent reader finds in the image; empty when nothing.
std::string scannedCode(const QString& name) {
    std::string out;
    runCommand({"zbarimg", "--quiet", "--nodbus", "--raw", "-Sbinary", imagePath(name).toStdString()}, &out);
    return out;
}

}  // namespace

TEST(PairingTexts, AddressItems) {
    struct Case {
        const char* why;
        std::vector<std::string> addresses;
        std::optional<uint16_t> port;
        std::vector<std::string> items;
    };
    for (const auto& c : std::vector<Case>{
             {"none", {}, 47800, {"No network connection"}},
             {"five, three shown",
              {"192.168.1.20", "10.0.0.7", "172.16.4.2", "fd7a::5", "2001:db8::1"},
              47800,
              {"192.168.1.20:47800", "10.0.0.7:47800", "172.16.4.2:47800"}},
             {"IPv6 bracketed", {"fe80::1", "fd7a::5"}, 47800, {"[fe80::1]:47800", "[fd7a::5]:47800"}},
             {"zone left out", {"fe80::1%wlp2s0"}, 47801, {"[fe80::1]:47801"}},
             {"missing port", {"192.168.1.20", "fd7a::5"}, std::nullopt, {"192.168.1.20:47800", "[fd7a::5]:47800"}},
         }) {
        ServerSnapshot server;
        server.addresses = c.addresses;
        server.port = c.port;
        EXPECT_EQ(pairingtexts::addressItems(server), c.items) << c.why;
    }
}

TEST(PairingTexts, CountdownCutsToWholeSeconds) {
    const auto now = std::chrono::system_clock::time_point(1'800'000'000s);
    struct Case { std::chrono::milliseconds ahead; const char* text; };
    for (auto c : {Case{754'000ms, "Refreshes in 12:34"}, Case{75'900ms, "Refreshes in 1:15"},
                   Case{59'999ms, "Refreshes in 0:59"}, Case{600'000ms, "Refreshes in 10:00"},
                   Case{900ms, "Refreshes in 0:00"}, Case{0ms, "Refreshes in 0:00"},
                   Case{-5'000ms, "Refreshes in 0:00"}, Case{-3'600'000ms, "Refreshes in 0:00"},
                   Case{6'000'000ms, "Refreshes in 100:00"}})
        EXPECT_EQ(pairingtexts::expiryText(now + c.ahead, now), c.text) << c.ahead.count();
}

TEST(PairingCard, FollowsTheChosenCodeAndTheSwitches) {
    auto model = makeModel();
    model->apply(listeningServer());
    PairingCard card(model, fixedNow);
    using S = PairingCard::Showing;

    EXPECT_EQ(card.showing(), S::appCode);
    EXPECT_EQ(card.subtitleText(), QString::fromUtf8(pairingtexts::wording(PairingQRKind::app).subtitle.data()));
    EXPECT_EQ(card.stepTexts().at(1), "Tap <b>Scan QR code</b> and point it at this screen.");
    EXPECT_EQ(card.addressTexts(), (QStringList{"192.168.1.20:47800", "[fd7a:115c:a1e0::5]:47800"}));
    EXPECT_EQ(card.countdownText(), "Refreshes in 12:34");
    EXPECT_TRUE(card.newCodeButton()->isEnabled());

    model->setPairingQR(PairingQRKind::browser);
    EXPECT_EQ(card.showing(), S::browserCode);
    EXPECT_EQ(card.stepTexts().at(2), "Typed the address instead? Confirm the 6-digit code here.");
    EXPECT_EQ(card.addressTexts(), QStringList{"http://192.168.1.20:47880"});

    // Browser code without a gateway: the chip says why, in the words of the placeholder beside it.
    struct NotReady {
        bool allowBrowser;
        std::optional<std::string> webError;
        const char* chip;
    };
    for (const NotReady& c : {NotReady{true, std::nullopt, "Starting…"},
                              NotReady{true, "Couldn’t start the browser server: Address in use",
                                       "Couldn’t start the browser server: Address in use"},
                              NotReady{false, "Couldn’t start the browser server: Address in use",
                                       "Browser access is off"}}) {
        ServerSnapshot notReady = listeningServer();
        notReady.webListening = false;
        notReady.webError = c.webError;
        model->apply(notReady);
        model->setAllowBrowser(c.allowBrowser);
        EXPECT_EQ(card.showing(), S::placeholder);
        EXPECT_EQ(card.addressTexts(), QStringList{QString::fromUtf8(c.chip)});
    }

    // Pairing off: the lock whatever the picker says, "New code" disabled, steps still following.
    model->setAllowNewDevices(false);
    EXPECT_EQ(card.showing(), S::lock);
    EXPECT_FALSE(card.newCodeButton()->isEnabled());
    EXPECT_EQ(card.stepTexts().at(0), QString::fromUtf8("Point your phone’s camera at the code and open the link."));
    model->setPairingQR(PairingQRKind::app);
    EXPECT_EQ(card.showing(), S::lock);
    EXPECT_EQ(card.stepTexts().at(0), "Open Ombrelune on your iPhone, iPad or Android.");

    // Without services "New code" does nothing, and says nothing.
    model->setAllowNewDevices(true);
    card.requestNewCode();
}

// The reason under the browser code is a sentence to read, not a value to copy: where the card has
// room it stands whole on one line, also when its last glyph reaches past its advance (the "f" of
// "off"); in the narrowest window's card a long one wraps inside its chip rather than being cut.
// It is the placeholder's own text.
TEST(PairingCard, TheReasonUnderTheBrowserCodeIsReadWholeAtEveryWidth) {
    struct Case {
        const char* name;
        bool allowBrowser;
        std::optional<std::string_view> webError;
        std::string_view reason;
    };
    for (const Case& c : {Case{"off", false, std::nullopt, "Browser access is off"},
                          Case{"starting", true, std::nullopt, "Starting…"},
                          Case{"no-web", true, HostServer::webOffForThisLaunch, HostServer::webOffForThisLaunch},
                          Case{"no-web-off", false, HostServer::webOffForThisLaunch, "Browser access is off"}}) {
        auto model = makeModel();
        ServerSnapshot server = listeningServer();
        server.webListening = false;
        if (c.webError) server.webError = std::string(*c.webError);
        model->apply(server);
        model->setAllowBrowser(c.allowBrowser);
        model->setPairingQR(PairingQRKind::browser);
        PairingCard card(model, fixedNow);
        const QString reason = QString::fromUtf8(c.reason.data(), qsizetype(c.reason.size()));
        const BrowserQRPlaceholder* placeholder = nullptr;
        for (QWidget* w : card.findChildren<QWidget*>())
            if (auto* p = dynamic_cast<BrowserQRPlaceholder*>(w)) placeholder = p;
        ASSERT_NE(placeholder, nullptr);
        EXPECT_EQ(placeholder->reasonText(), reason);
        // The page's width in the main window at 820, 860, 900, 940 and 1100 pt.
        for (int width : {541, 581, 621, 661, 696}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width));
            showOffScreen(card, {width, card.heightForWidth(width)});
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the chips replaced on the way
            std::vector<TechChip*> chips;  // no meta-object of its own: found by its C++ type
            for (QWidget* w : card.findChildren<QWidget*>())
                if (auto* chip = dynamic_cast<TechChip*>(w)) chips.push_back(chip);
            ASSERT_EQ(chips.size(), 1);
            TechChip* chip = chips.front();
            const QLabel* label = chip->findChild<QLabel*>();
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text(), reason);
            // The lines the label lays its text out in fit in it: none is out of sight.
            EXPECT_LE(label->heightForWidth(label->width()), label->height());
            // With room for it, on one line.
            if (chip->sizeHint().width() <= chip->parentWidget()->width()) {
                EXPECT_EQ(label->heightForWidth(label->width()), QFontMetrics(label->font()).height());
            }
            EXPECT_LE(chip->mapTo(&card, QPoint(chip->width(), 0)).x(), width);
            for (Appearance a : {Appearance::light, Appearance::dark})
                saveImage(RenderHarness::render(card, card.size(), 2, a, Theme::color(ThemeColor::bg, a)),
                          QStringLiteral("pairing-card-reason-%1-%2-%3").arg(c.name).arg(width).arg(appearanceName(a)));
            card.hide();
        }
    }
}

TEST(PairingCard, NewCodeCarriesItsRefreshSymbol) {
    auto model = makeModel();
    model->apply(listeningServer());
    PairingCard card(model, fixedNow);
    Button& button = *card.newCodeButton();
    EXPECT_EQ(button.symbol(), QStringLiteral("arrow.clockwise"));
    const Button plain(QStringLiteral("New code"), SecondaryButtonStyle{false, ThemeColor::text});
    // The 13-pt symbol and its 6-pt gap stand before the text, inside the 12-pt padding.
    EXPECT_EQ(button.sizeHint().width(), plain.sizeHint().width() + 13 + 6);
    for (Appearance a : {Appearance::light, Appearance::dark}) {
        const QImage image = RenderHarness::render(button, button.sizeHint(), 2, a);
        const QColor ink = Theme::color(ThemeColor::text, a);
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 2 * 12; x < 2 * (12 + 13); ++x) {
                const QColor c = image.pixelColor(x, y);
                inked += std::abs(c.lightness() - ink.lightness()) < 40 && c.alpha() > 200;
            }
        EXPECT_GT(inked, 40) << appearanceName(a).toStdString();
        saveImage(image, "pairing-card-new-code-" + appearanceName(a));
    }
}

// The countdown ticks every second in room kept for it: the page around it is not laid out again.
TEST(PairingCard, CountdownTicksWithoutLayingThePageOut) {
    auto model = makeModel();
    model->apply(listeningServer());
    auto now = fixedNow();
    PairingCard card(model, [&] { return now; });
    showOffScreen(card, card.sizeHint());
    QTest::qWait(50);  // the layouts that showing asked for
    EventCounter layouts(QEvent::LayoutRequest);
    struct Tick { std::chrono::seconds later; const char* text; };
    for (const Tick& tick : {Tick{1s, "Refreshes in 12:33"}, Tick{35s, "Refreshes in 11:58"}}) {
        now += tick.later;
        ASSERT_TRUE(QTest::qWaitFor([&] { return card.countdownText() == tick.text; }, 5000)) << tick.text;
    }
    EXPECT_EQ(layouts.total(), 0);
    card.hide();
}

TEST(PairingCard, RenderedCodesScanBackInBothAppearances) {
    auto model = makeModel();
    model->apply(listeningServer());
    PairingCard card(model, fixedNow);
    struct Case { PairingQRKind kind; const char* name; std::string text; };
    for (const Case& c : {Case{PairingQRKind::app, "app", listeningServer().pairURL},
                          Case{PairingQRKind::browser, "browser", listeningServer().browserPairURL}}) {
        model->setPairingQR(c.kind);
        for (Appearance a : {Appearance::light, Appearance::dark}) {
            const QString name = QStringLiteral("pairing-card-%1-%2").arg(c.name, appearanceName(a));
            saveImage(RenderHarness::render(card, {700, card.sizeHint().height()}, 2, a, Theme::color(ThemeColor::bg, a)),
                      name);
            EXPECT_EQ(scannedCode(name), c.text) << name.toStdString();
            EXPECT_EQ(unreadableScales(name, {c.text}), std::vector<int>{}) << name.toStdString();
        }
    }
    // Pairing off and the browser placeholder show no code at all.
    model->setPairingQR(PairingQRKind::browser);
    model->setAllowBrowser(false);
    saveImage(RenderHarness::render(card, {700, card.sizeHint().height()}, 2, Appearance::dark,
                                    Theme::color(ThemeColor::bg, Appearance::dark)),
              "pairing-card-browser-off-dark");
    EXPECT_EQ(scannedCode("pairing-card-browser-off-dark"), "");
    model->setAllowNewDevices(false);
    saveImage(RenderHarness::render(card, {700, card.sizeHint().height()}, 2, Appearance::light,
                                    Theme::color(ThemeColor::bg, Appearance::light)),
              "pairing-card-off-light");
    EXPECT_EQ(scannedCode("pairing-card-off-light"), "");
}


// On screen, choosing the other code fades the old look out over the new one; a picture taken while
// the fade runs shows the new code alone, and it scans.
TEST(PairingCard, SwitchingCodesFadesOnScreenAndPicturesShowTheNewCode) {
    ManualAnimationClock clock;
    auto model = makeModel();
    model->apply(listeningServer());
    PairingCard card(model);  // the model's clock: the countdown reads as the model dates the code
    EXPECT_EQ(card.countdownText(), "Refreshes in 12:34");
    const auto fades = [&] { return runningCrossFades(card); };
    model->setPairingQR(PairingQRKind::browser);  // hidden: changes at once
    EXPECT_EQ(fades(), 0);

    showOffScreen(card, {700, card.sizeHint().height()});
    model->setPairingQR(PairingQRKind::app);
    clock.advanceBy(60);
    EXPECT_EQ(fades(), 4);  // code, subtitle, steps, addresses
    const QString name = QStringLiteral("pairing-card-mid-switch-light");
    saveImage(RenderHarness::render(card, {}, 2, Appearance::light, Theme::color(ThemeColor::bg, Appearance::light)), name);
    EXPECT_EQ(scannedCode(name), listeningServer().pairURL);
    EXPECT_EQ(fades(), 0);
    card.hide();
}

TEST(FlowChips, WrapsInsteadOfCuttingAChip) {
    FlowChips chips({"192.168.1.20:47800", "10.0.0.7:47800", "[fd7a:115c:a1e0::5]:47800"});
    const QSize oneLine = chips.sizeHint();
    EXPECT_EQ(chips.heightForWidth(oneLine.width()), oneLine.height());
    int widest = 0;
    for (QWidget* w : chips.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        widest = std::max(widest, w->sizeHint().width());
    const int narrow = widest + 20;
    ASSERT_LT(narrow, oneLine.width());
    EXPECT_GT(chips.heightForWidth(narrow), oneLine.height());
    for (Appearance a : {Appearance::light, Appearance::dark}) {
        saveImage(RenderHarness::render(chips, {narrow, chips.heightForWidth(narrow)}, 2, a,
                                        Theme::color(ThemeColor::surface, a)),
                  "flow-chips-wrapped-" + appearanceName(a));
        // Every chip at its whole width, inside the row.
        for (QWidget* w : chips.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            auto* chip = dynamic_cast<TechChip*>(w);
            ASSERT_NE(chip, nullptr);
            EXPECT_EQ(chip->width(), chip->sizeHint().width()) << chip->text().toStdString();
            EXPECT_LE(chip->geometry().right(), narrow) << chip->text().toStdString();
        }
    }
    // Narrower than its widest chip (a global IPv6 address in a narrow window), the row keeps its
    // width and cuts that chip to it.
    EXPECT_LT(chips.minimumSizeHint().width(), widest);
    RenderHarness::render(chips, {widest - 40, chips.heightForWidth(widest - 40)}, 1, Appearance::light);
    for (QWidget* w : chips.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        EXPECT_EQ(w->width(), std::min(w->sizeHint().width(), widest - 40));
}

// "New code" reaches a real host server on loopback, and the fresh link comes back through the model.
TEST(PairingCard, NewCodeRotatesTheSecretThroughTheServer) {
    LiveHost host;
    const auto& model = host.model;
    PairingCard card(model);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->server().listening && !model->server().pairURL.empty(); }, 10000));
    const std::string firstLink = model->server().pairURL;
    EXPECT_EQ(card.showing(), PairingCard::Showing::appCode);

    emit card.newCodeButton()->clicked();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->server().pairURL != firstLink; }, 10000));
    EXPECT_GT(model->server().qrExpiresAt, AppModel::Date::clock::now() + std::chrono::seconds(60));

    EXPECT_TRUE(stopHost(*host.services));
}
