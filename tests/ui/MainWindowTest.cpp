#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <functional>

#include "ModelFixture.hpp"
#include "UiTest.hpp"
#include "ui/main/MainWindowView.hpp"
#include "ui/main/OverviewPage.hpp"
#include "ui/snapshots/SnapshotRenderer.hpp"
#include "ui/components/StatusDot.hpp"
#include "ui/components/ThemedLabel.hpp"
#include "ui/components/ShellActions.hpp"

using namespace norvale;
using namespace norvale::test;

namespace {

using Item = AppModel::SidebarItem;

ServerSnapshot withSessions(int count) {
    ServerSnapshot s = listeningServer();
    for (int i = 0; i < count; ++i) s.sessions.push_back(signedInSession(i + 1, "Phone " + std::to_string(i + 1)));
    return s;
}

std::shared_ptr<AppModel> modelWith(bool accessibility, bool screen) {
    auto model = AppModel::make(std::make_shared<ManualMainQueue>(), std::make_shared<TestPlatform>(accessibility, screen),
                                fixedNow);
    model->refreshPermissions();
    return model;
}

}  // namespace

TEST(Sidebar, Badges) {
    struct Case { int sessions; bool accessibility; bool screen; std::optional<SidebarBadge> devices, permissions; };
    const auto warn = SidebarBadge{SidebarBadge::Kind::warn};
    const auto count = [](int n) { return SidebarBadge{SidebarBadge::Kind::count, n}; };
    for (const auto& c : {Case{0, true, true, std::nullopt, std::nullopt}, Case{1, true, true, count(1), std::nullopt},
                          Case{3, true, false, count(3), warn}, Case{0, false, true, std::nullopt, warn},
                          Case{0, false, false, std::nullopt, warn}}) {
        auto model = modelWith(c.accessibility, c.screen);
        model->apply(withSessions(c.sessions));
        EXPECT_EQ(MainWindowView::badge(*model, Item::devices), c.devices) << c.sessions;
        EXPECT_EQ(MainWindowView::badge(*model, Item::permissions), c.permissions) << c.accessibility << c.screen;
        for (Item other : {Item::overview, Item::streaming, Item::general})
            EXPECT_EQ(MainWindowView::badge(*model, other), std::nullopt);
    }
}

TEST(Sidebar, StatusCardFollowsTheServer) {
    auto model = makeModel();
    MainWindowView view(model);
    const auto shows = [&](const char* title, const char* detail, bool pulsing) {
        EXPECT_EQ(view.statusTitleLabel()->text(), QString::fromUtf8(title));
        EXPECT_EQ(view.statusDetailLabel()->text(), QString::fromUtf8(detail));
        EXPECT_EQ(view.statusDot()->pulsing(), pulsing);
    };
    ServerSnapshot s = ServerSnapshot::empty(fixedNow());
    model->apply(s);
    shows("Offline", "Starting…", false);
    s.listening = true;
    model->apply(s);
    shows("Ready", "Starting…", false);
    s.port = 47800;
    model->apply(s);
    shows("Ready", "Port 47800", false);
    // Signed in wins even when the server no longer says it listens.
    s.listening = false;
    s.sessions = {signedInSession(4, "Phone")};
    model->apply(s);
    shows("In use", "Port 47800", true);
}

TEST(MainWindow, RowsSwitchPagesAndRebuildThem) {
    auto model = makeModel();
    MainWindowView view(model);
    view.resize(940, 680);
    EXPECT_EQ(view.pageItem(), Item::overview);
    EXPECT_NE(dynamic_cast<OverviewPage*>(view.page()), nullptr);

    QWidget* overview = view.page();
    view.row(Item::overview)->click();  // the selected row keeps its page
    EXPECT_EQ(view.page(), overview);

    for (Item item : {Item::devices, Item::permissions, Item::streaming, Item::general, Item::overview}) {
        view.row(item)->click();
        EXPECT_EQ(model->selection(), item);
        EXPECT_EQ(view.pageItem(), item);
    }
    EXPECT_NE(view.page(), overview);  // built afresh on coming back

    // Support without an opener does nothing; with one it opens; Updates asks the shell for a check.
    view.supportButton()->click();
    int opened = 0;
    model->openSupportWindow = [&] { ++opened; };
    view.supportButton()->click();
    EXPECT_EQ(opened, 1);
    int checks = 0;
    setUpdateCheckHandler([&] { ++checks; });
    view.updatesButton()->click();
    setUpdateCheckHandler({});
    EXPECT_EQ(checks, 1);
}

// The model tells its views of every change of the server: a page must not build its widgets again
// for one it does not show (a new pairing code, a frame rate it has no place for).
TEST(MainWindow, PagesRebuildOnlyWhatTheyShow) {
    // Every widget of the page, once those already on their way out are gone.
    const auto widgetsOf = [](QWidget* page) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QList<QPointer<QWidget>> widgets;
        for (QWidget* w : page->findChildren<QWidget*>()) widgets << w;
        return widgets;
    };
    const auto unchanged = [&](QWidget* page, const QList<QPointer<QWidget>>& before) {
        return widgetsOf(page).size() == before.size() &&
               std::all_of(before.begin(), before.end(), [](const QPointer<QWidget>& w) { return !w.isNull(); });
    };
    using Change = std::function<void(ServerSnapshot&)>;
    const Change newCode = [](ServerSnapshot& s) {
        s.pairURL += "x";
        s.qrExpiresAt += std::chrono::minutes(10);
    };
    const Change frameRate = [](ServerSnapshot& s) { s.sessions[0].fps += 5; };
    const Change secondDevice = [](ServerSnapshot& s) { s.sessions.push_back(sampleSession(2, "Tablet", "ios", {.deviceID = "D2"})); };
    const Change stopsStreaming = [](ServerSnapshot& s) { s.sessions[0].streaming = false; };
    const Change newAddress = [](ServerSnapshot& s) { s.addresses.insert(s.addresses.begin(), "10.0.0.9"); };
    struct Case {
        Item page;
        const char* unseenWhat;
        Change unseen;
        const char* seenWhat;
        Change seen;
    };
    for (const auto& c : {Case{Item::overview, "new code", newCode, "second device", secondDevice},
                          Case{Item::overview, "new code", newCode, "new address", newAddress},
                          Case{Item::devices, "new code", newCode, "stops streaming", stopsStreaming},
                          Case{Item::devices, "frame rate", frameRate, "stops streaming", stopsStreaming},
                          Case{Item::streaming, "new code", newCode, "frame rate", frameRate}}) {
        SCOPED_TRACE(testing::Message() << int(c.page) << ": " << c.unseenWhat << ", then " << c.seenWhat);
        auto model = makeModel();
        model->setDevices({TrustedDevice{"D1", "Phone", "ios", "iPhone17,1", fixedNow(), fixedNow(), "qr"}});
        ServerSnapshot s = listeningServer();
        s.sessions = {sampleSession(1, "Phone", "ios", {.streaming = true, .deviceID = "D1"})};
        s.sessions[0].fps = 30;
        model->apply(s);
        model->setSelection(c.page);
        MainWindowView view(model);
        view.resize(940, 680);
        const auto before = widgetsOf(view.page());
        c.unseen(s);
        model->apply(s);
        EXPECT_TRUE(unchanged(view.page(), before));
        c.seen(s);
        model->apply(s);
        EXPECT_FALSE(unchanged(view.page(), before));
    }
}

// On screen a page switch fades the old page out; a picture taken meanwhile shows the new page alone.
TEST(MainWindow, PageSwitchFadesOnScreenAndPicturesShowTheNewPage) {
    ManualAnimationClock clock;
    auto model = makeModel();
    MainWindowView view(model);
    showOffScreen(view, {940, 680});
    const auto fades = [&] { return runningCrossFades(view); };
    const QImage before = RenderHarness::render(view, {}, 1, Appearance::light);
    view.row(Item::general)->click();
    clock.advanceBy(60);
    EXPECT_EQ(fades(), 1);
    const QImage mid = RenderHarness::render(view, {}, 1, Appearance::light);
    EXPECT_EQ(fades(), 0);
    view.hide();
    // The same picture as a window that never animated.
    MainWindowView still(model);
    EXPECT_EQ(mid, RenderHarness::render(still, {940, 680}, 1, Appearance::light));
    EXPECT_NE(mid, before);
}

TEST(MainWindow, NeverNarrowerThanItsMinimumAndPageAtMost760Wide) {
    auto model = makeModel();
    MainWindowView view(model);
    EXPECT_EQ(view.minimumSize(), QSize(820, 600));
    view.resize(1400, 800);
    view.show();
    QCoreApplication::processEvents();
    QWidget* column = view.page()->parentWidget();
    EXPECT_EQ(column->width(), MainWindowView::pageWidthLimit);
    const int areaLeft = MainWindowView::sidebarWidth + 1;
    const int areaWidth = view.width() - areaLeft;
    const QPoint at = column->mapTo(&view, QPoint(0, 0));
    EXPECT_NEAR(at.x() - areaLeft, (areaWidth - column->width()) / 2, 10);  // scroll bar allowance
    view.hide();
}

// From the window's narrowest to its usual width, every page takes the page area's width less its
// two 32-pt margins and nothing on it is cut or reaches into the right margin: the cards take the
// page's width and their texts wrap, the picker and the chips stay whole.
TEST(MainWindow, EveryPageFitsTheNarrowWindow) {
    using Scenario = SnapshotRenderer::Scenario;
    struct Case { const char* name; Item item; Scenario scenario; std::function<void(AppModel&)> adjust; };
    const std::vector<Case> cases = {
        {"overview", Item::overview, Scenario::idle, {}},
        {"overview-browser", Item::overview, Scenario::idle, [](AppModel& m) { m.setPairingQR(PairingQRKind::browser); }},
        {"overview-browser-off", Item::overview, Scenario::idle,
         [](AppModel& m) {
             m.setPairingQR(PairingQRKind::browser);
             m.setAllowBrowser(false);
         }},
        {"overview-inuse", Item::overview, Scenario::inUse, {}},
        // A server that could not listen says why in the hero, and a global IPv6 address makes a
        // chip wider than the pairing card's column at this width.
        {"overview-trouble", Item::overview, Scenario::idle,
         [](AppModel& m) {
             ServerSnapshot s = m.server();
             s.listening = false;
             s.error = "Couldn’t start listening: the address this computer was given is not available on any of its networks";
             s.addresses = {"192.168.1.20", "2a02:8109:b6c0:3a00:1c3f:8d3c:4b1a:9e2f"};
             m.apply(s);
         }},
        {"devices", Item::devices, Scenario::inUse, {}},
        {"devices-empty", Item::devices, Scenario::empty, {}},
        {"permissions-not-listed", Item::permissions, Scenario::inUse,
         [](AppModel& m) { m.setPermissions(m.accessibilityGranted(), false, true); }},
        {"streaming", Item::streaming, Scenario::inUse, {}},
        {"general", Item::general, Scenario::inUse, {}},
    };
    for (const Case& c : cases) {
        auto model = SnapshotRenderer::sample(c.scenario);
        if (c.adjust) c.adjust(*model);
        model->setSelection(c.item);
        MainWindowView view(model);
        for (int width : {820, 860, 900, 940}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width));
            showOffScreen(view, {width, 600});
            // The scroll area gives the page the height its width asks in a second pass.
            QCoreApplication::processEvents();
            const QWidget* page = view.page();
            const int areaLeft = MainWindowView::sidebarWidth + 1;
            EXPECT_EQ(page->mapTo(&view, QPoint(0, 0)).x() - areaLeft, 32);
            EXPECT_EQ(width - page->mapTo(&view, QPoint(page->width(), 0)).x(), 32);
            EXPECT_EQ(cutWidgets(*page, page->width()), std::vector<std::string>{});
            if (width == MainWindowView::minimumContentSize.width())
                for (Appearance a : {Appearance::light, Appearance::dark})
                    saveImage(RenderHarness::render(view, view.size(), 2, a),
                              QStringLiteral("main-narrowest-%1-%2").arg(c.name, appearanceName(a)));
            view.hide();
        }
    }
}

TEST(MainWindow, Images) {
    for (auto [name, sessions, accessibility, selection] :
         {std::tuple{"idle", 0, true, Item::overview}, std::tuple{"in-use", 2, false, Item::overview},
          std::tuple{"devices", 2, false, Item::devices}, std::tuple{"permissions", 0, false, Item::permissions},
          std::tuple{"streaming", 1, true, Item::streaming}, std::tuple{"general", 0, true, Item::general}}) {
        auto model = modelWith(accessibility, true);
        model->apply(withSessions(sessions));
        model->setSelection(selection);
        MainWindowView view(model);
        for (Appearance a : {Appearance::light, Appearance::dark}) {
            const QImage image = RenderHarness::render(view, {940, 680}, 2, a);
            saveImage(image, QStringLiteral("main-window-%1-%2").arg(name, appearanceName(a)));
            // The sidebar is tinted apart from the page area.
            EXPECT_NE(RenderHarness::pixelAt(image, {100, 300}), RenderHarness::pixelAt(image, {900, 660}));
        }
    }
}

// A page shows a scroll bar only while it is taller than the window, and the bar lies over the
// page's margin: every page's cards end at the same right edge, scrolling or not, so switching
// pages moves nothing sideways.
TEST(MainWindow, ScrollBarOnlyForATallPageAndNeverNarrowsIt) {
    auto model = modelWith(true, true);
    ServerSnapshot server = listeningServer();
    server.sessions = {sampleSession(1, "Phone", "ios", {.streaming = true})};
    server.sessions[0].fps = 30;
    model->apply(server);  // a live stream: the streaming page at its tallest
    MainWindowView view(model);
    auto* scroll = view.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    std::optional<int> edge;
    for (int height : {2400, 600}) {
        showOffScreen(view, {940, height});
        for (Item item : {Item::overview, Item::devices, Item::permissions, Item::streaming, Item::general}) {
            model->setSelection(item);
            QCoreApplication::processEvents();
            const QWidget* page = view.page();
            const std::string name = MainWindowView::title(item).toStdString() + " at " + std::to_string(height);
            const bool taller = page->parentWidget()->height() > scroll->viewport()->height();
            EXPECT_EQ(scroll->verticalScrollBar()->isVisible(), taller) << name;
            const int right = page->mapTo(&view, QPoint(page->width(), 0)).x();
            if (!edge) edge = right;
            EXPECT_EQ(right, *edge) << name;
        }
        view.hide();
    }
    // The short window does scroll some pages: the check above saw both cases.
    model->setSelection(Item::streaming);
    showOffScreen(view, {940, 600});
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
    view.hide();
}

// A page chosen from the sidebar opens at its top, however far down the last page was read.
TEST(MainWindow, EveryPageOpensAtItsTop) {
    auto model = modelWith(true, true);
    ServerSnapshot server = listeningServer();
    server.sessions = {sampleSession(1, "Phone", "ios", {.streaming = true})};
    model->apply(server);  // a live stream: the streaming page at its tallest
    MainWindowView view(model);
    auto* bar = view.findChild<QScrollArea*>()->verticalScrollBar();
    showOffScreen(view, {940, 600});
    int scrolled = 0;
    for (Item from : {Item::streaming, Item::general, Item::permissions, Item::overview}) {
        for (Item to : {Item::overview, Item::devices, Item::permissions, Item::streaming, Item::general}) {
            if (to == from) continue;
            view.row(from)->click();
            QCoreApplication::processEvents();
            bar->setValue(bar->maximum());
            if (bar->value() > 0) ++scrolled;
            view.row(to)->click();
            QCoreApplication::processEvents();
            EXPECT_EQ(bar->value(), 0) << MainWindowView::title(from).toStdString() << " scrolled down, then "
                                       << MainWindowView::title(to).toStdString();
        }
    }
    EXPECT_GT(scrolled, 4) << "the pages scrolled before the switch";
    view.hide();
}

// The old page fades out from where it was on screen, not from its top.
TEST(MainWindow, AScrolledPageFadesOutFromWhereItWasRead) {
    auto model = modelWith(true, true);
    ServerSnapshot server = listeningServer();
    server.sessions = {sampleSession(1, "Phone", "ios", {.streaming = true})};
    model->apply(server);
    MainWindowView view(model);
    auto* area = view.findChild<QScrollArea*>();
    showOffScreen(view, {940, 600});
    view.row(Item::streaming)->click();
    ASSERT_TRUE(runEventsUntil([&] { return runningCrossFades(view) == 0; }));
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    ASSERT_GT(area->verticalScrollBar()->value(), 0);
    const QRect pageOnScreen(view.page()->mapTo(&view, QPoint(0, 0)), view.page()->size());
    view.row(Item::general)->click();
    auto fades = view.page()->parentWidget()->findChildren<CrossFade*>(Qt::FindDirectChildrenOnly);
    fades.removeIf([&](const CrossFade* fade) { return !fade->isVisible() || fade->size() != pageOnScreen.size(); });
    ASSERT_EQ(fades.size(), 1);
    EXPECT_EQ(fades.front()->mapTo(&view, QPoint(0, 0)), pageOnScreen.topLeft());
    view.hide();
}
