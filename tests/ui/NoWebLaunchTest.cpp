// A real host launched without the browser gateway, as each place that offers browsers shows it:
// the reason where the browser code would be, and no promise on the General page.
#include <gtest/gtest.h>

#include <QTest>
#include <QVBoxLayout>

#include "ModelFixture.hpp"
#include "UiTest.hpp"
#include "ui/components/BrowserQRPlaceholder.hpp"
#include "ui/components/SettingRow.hpp"
#include "ui/components/ThemedLabel.hpp"
#include "ui/main/GeneralPage.hpp"
#include "ui/main/OverviewPage.hpp"
#include "ui/main/PairingCard.hpp"
#include "ui/menubar/MenuBarPanel.hpp"
#include "ui/onboarding/OnboardingView.hpp"
#include "ui/onboarding/PairStep.hpp"

using namespace norvale;
using namespace norvale::test;

namespace {

// The one placeholder `view` shows; null, and a failure, when it shows none or two.
const BrowserQRPlaceholder* placeholderIn(const QWidget& view, const char* name) {
    std::vector<const BrowserQRPlaceholder*> shown;
    for (const QWidget* w : view.findChildren<QWidget*>())
        if (auto* p = dynamic_cast<const BrowserQRPlaceholder*>(w); p && p->isVisibleTo(&view)) shown.push_back(p);
    EXPECT_EQ(shown.size(), 1u) << name;
    return shown.size() == 1 ? shown.front() : nullptr;
}

// A listening host as a launch without the gateway publishes it.
ServerSnapshot withoutGateway() {
    ServerSnapshot s = listeningServer();
    s.webListening = false;
    s.webPort.reset();
    s.browserAddress.clear();
    s.browserPairURL.clear();
    s.webError = std::string(HostServer::webOffForThisLaunch);
    return s;
}

}  // namespace

TEST(NoWebLaunch, EveryBrowserPlaceSaysWhyAndTheGeneralPagePromisesNothing) {
    LiveHost host;  // its configuration runs no browser gateway, as --no-web does
    const auto& model = host.model;
    const QString why = QString::fromUtf8("Browser connections are off for this launch (--no-web).");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return model->server().listening && model->browserUnavailableReason() == why.toStdString(); }, 10000));
    // The launch leaves the stored setting alone: it still says browsers are welcome next time.
    EXPECT_TRUE(host.services->settings()->allowBrowser());

    model->setPairingQR(PairingQRKind::browser);
    PairingCard card(model, fixedNow);
    MenuBarPanel panel(model, true, {});
    PairStep step(model, [] {});
    GeneralPage page(model);
    const QString notice = "Browser pages are served over plain HTTP on your network. Sessions are still end-to-end "
                           "encrypted, and new devices still need your approval.";

    struct Case {
        bool allowBrowser;
        QString reason;  // the placeholders' text and the card's address chip
        bool turnOn;
        QString detail;  // the General page's "Allow browser connections" row
    };
    for (const Case& c : {Case{true, why, false, notice + " " + why},
                          Case{false, "Browser access is off", true, notice},
                          Case{true, why, false, notice + " " + why}}) {
        model->setAllowBrowser(c.allowBrowser);
        EXPECT_EQ(card.showing(), PairingCard::Showing::placeholder);
        EXPECT_EQ(card.addressTexts(), QStringList{c.reason});
        EXPECT_EQ(panel.pairingShows(), MenuBarPanel::PairingShows::placeholder);
        EXPECT_TRUE(step.showsPlaceholder());
        const std::pair<const char*, const QWidget*> views[] = {{"card", &card}, {"tray", &panel}, {"onboarding", &step}};
        for (const auto& [name, view] : views) {
            const BrowserQRPlaceholder* placeholder = placeholderIn(*view, name);
            if (!placeholder) continue;
            EXPECT_EQ(placeholder->reasonText(), c.reason) << name;
            EXPECT_EQ(placeholder->offersTurnOn(), c.turnOn) << name;
        }
        EXPECT_EQ(page.browserRow()->detailLabel()->text(), c.detail) << c.allowBrowser;
    }
    EXPECT_TRUE(stopHost(*host.services));
}

// The screens that offer browsers, light and dark, for a person to look at.
TEST(NoWebLaunch, Images) {
    auto model = makeModel();
    model->apply(withoutGateway());
    model->setPairingQR(PairingQRKind::browser);

    QWidget overview;  // inside the margins the main window gives the page
    auto* margins = new QVBoxLayout(&overview);
    margins->setContentsMargins(28, 24, 28, 24);
    margins->addWidget(new OverviewPage(model, fixedNow));
    MenuBarPanel panel(model, true, {});
    OnboardingView onboarding(model, OnboardingView::Step::pair, {});
    GeneralPage general(model);

    for (Appearance a : {Appearance::light, Appearance::dark}) {
        const QColor bg = Theme::color(ThemeColor::bg, a);
        const std::pair<const char*, QImage> images[] = {
            {"overview", RenderHarness::render(overview, {760, overview.sizeHint().height()}, 2, a, bg)},
            {"menu-bar", RenderHarness::render(panel, {}, 2, a, bg)},
            {"onboarding-pair", RenderHarness::render(onboarding, OnboardingView::fittingSize, 2, a)},
            {"general-page", RenderHarness::render(general, {696, 0}, 2, a, bg)},
        };
        for (const auto& [name, image] : images) {
            EXPECT_FALSE(image.isNull()) << name;
            saveImage(image, QStringLiteral("no-web-%1-%2").arg(name, appearanceName(a)));
        }
    }
}
