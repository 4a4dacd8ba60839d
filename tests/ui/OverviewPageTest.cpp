#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "ModelFixture.hpp"
#include "UiTest.hpp"
#include "ui/components/FittingLabel.hpp"
#include "ui/components/ThemedLabel.hpp"
#include "ui/theme/FramePacer.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/components/TechChip.hpp"
#include "ui/main/MainWindowView.hpp"
#include "ui/main/OverviewPage.hpp"
#include "ui/main/PairingCard.hpp"
#include "ui/main/PulseRings.hpp"
#include "ui/main/SessionChip.hpp"
#include "ui/main/StatusHero.hpp"
#include "ui/snapshots/SnapshotRenderer.hpp"

using namespace norvale;
using namespace norvale::test;

namespace {

ServerSnapshot inUse() {
    ServerSnapshot s = listeningServer();
    s.sessions = {sampleSession(3, "Ana’s iPhone", "ios", {.streaming = true, .fps = 59.6}),
                  sampleSession(5, "Tablet", "android"),
                  sampleSession(8, "Browser", "web", {.streaming = true})};
    return s;
}

std::vector<QWidget*> chipWidgets(const StatusHero& hero) {
    std::vector<QWidget*> chips;
    for (QWidget* w : hero.findChildren<QWidget*>())
        if (dynamic_cast<SessionChip*>(w)) chips.push_back(w);
    return chips;
}

// The in-use hero alone in a window on screen, settled, so that its rings pulse as in the main window.
struct HeroWindow {
    QWidget window;
    StatusHero* hero;
    explicit HeroWindow(const std::shared_ptr<AppModel>& model) : hero(new StatusHero(model)) {
        (new QVBoxLayout(&window))->addWidget(hero);
        window.resize(700, hero->sizeHint().height() + 40);
        window.show();
        hero->settle();
    }
};

}  // namespace

TEST(SessionChip, FrameRateOnlyWhileStreamingAboveZero) {
    struct Case { bool streaming; double fps; std::optional<QString> text; };
    for (auto c : {Case{true, 59.6, "60 fps"}, Case{true, 59.5, "60 fps"}, Case{true, 0.4, "0 fps"},
                   Case{true, 0, std::nullopt}, Case{false, 30, std::nullopt}, Case{true, -1, std::nullopt}}) {
        auto s = sampleSession(1, "Phone", "ios", {.streaming = c.streaming, .fps = c.fps});
        EXPECT_EQ(SessionChip::fpsText(s), c.text) << c.streaming << " " << c.fps;
    }
}

// However much of a name a chip cuts, the frame rate follows the "…" as closely as it follows a
// whole name: the room the cut leaves over never opens a gap inside the chip.
TEST(SessionChip, ACutNameKeepsTheFrameRateCloseBehind) {
    SessionChip chip(sampleSession(1, "Living-room Pixel 8 Pro", "android", {.streaming = true, .fps = 26}));
    const QColor paper(0xFF, 0x6A, 0x3D);  // the hero's signal orange
    // The widest run of columns without white text between the first and the last that have some.
    const auto widestGap = [&](int width) {
        const QImage image =
            RenderHarness::render(chip, {width, chip.sizeHint().height()}, 2, Appearance::light, paper);
        bool inked = false;
        int gap = 0, run = 0;
        for (int x = 0; x < image.width(); ++x) {
            bool ink = false;
            for (int y = image.height() / 4; y < image.height() * 3 / 4 && !ink; ++y)
                ink = image.pixelColor(x, y).lightness() > 215;
            if (!ink) {
                ++run;
                continue;
            }
            if (inked) gap = std::max(gap, run);
            inked = true;
            run = 0;
        }
        return gap / 2.0;
    };
    const qreal whole = widestGap(chip.sizeHint().width());
    for (int width = chip.minimumSizeHint().width(); width < chip.sizeHint().width(); ++width)
        EXPECT_LE(widestGap(width), whole + 1) << width;
}

TEST(StatusHero, ActiveOnlyWithConnectedSessions) {
    auto model = makeModel();
    StatusHero hero(model);

    // At rest without a port: the host-name chip alone.
    ServerSnapshot idle = ServerSnapshot::empty(fixedNow());
    idle.listening = true;
    model->apply(idle);
    EXPECT_FALSE(hero.active());
    EXPECT_EQ(hero.chipTexts(), QStringList{QString::fromStdString(model->hostName())});
    EXPECT_EQ(hero.rings(), nullptr);

    // A device waiting for approval does not make it active; the port chip joins once known.
    ServerSnapshot waiting = listeningServer();
    waiting.sessions = {sampleSession(2, "Phone", "ios", {.phase = SessionSnapshot::Phase::awaitingApproval})};
    model->apply(waiting);
    EXPECT_FALSE(hero.active());
    EXPECT_EQ(hero.chipTexts(), (QStringList{QString::fromStdString(model->hostName()), "port 47800"}));

    // Three connected devices: three chips in the server's order, the rings running.
    model->apply(inUse());
    EXPECT_TRUE(hero.active());
    EXPECT_EQ(hero.chipTexts(), (QStringList{QString::fromUtf8("Ana’s iPhone, 60 fps"), "Tablet", "Browser"}));
    ASSERT_NE(hero.rings(), nullptr);
    hero.settle();
    EXPECT_EQ(hero.activeAmount(), 1);

    model->apply(listeningServer());
    EXPECT_FALSE(hero.active());
    EXPECT_EQ(hero.rings(), nullptr);
}

TEST(PulseRings, GrowAndFadeHalfACycleApart) {
    struct Case { int index; double seconds; double scale; double opacity; };
    for (auto c : {Case{0, 0, 0.75, 0.9}, Case{1, 0, 0.75, 0.9}, Case{1, 1.0, 0.75, 0.9}, Case{1, 1.1, 0.75, 0.9},
                   Case{0, 2.2, 0.75, 0.9}, Case{0, 4.4, 0.75, 0.9}}) {
        const auto r = PulseRings::ring(c.index, c.seconds);
        EXPECT_NEAR(r.scale, c.scale, 1e-9) << c.index << " at " << c.seconds;
        EXPECT_NEAR(r.opacity, c.opacity, 1e-9) << c.index << " at " << c.seconds;
    }
    // Eased out: ahead of an even pace at a quarter of the cycle, and steadily growing within it.
    EXPECT_GT(PulseRings::ring(0, 0.55).scale, 0.75 + 0.7 * 0.25 + 0.05);
    double last = 0;
    for (double t = 0; t < 2.19; t += 0.1) {
        const auto r = PulseRings::ring(0, t);
        EXPECT_GT(r.scale, last);
        EXPECT_NEAR(r.opacity, 0.9 * (1.45 - r.scale) / 0.7, 1e-9);
        last = r.scale;
    }
    EXPECT_EQ(PulseRings::ring(1, 1.1 + 0.7), PulseRings::ring(0, 0.7));
}

TEST(FittingLabel, ShrinksToSeventyPercentThenCuts) {
    QFont font = Fonts::system(24, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    const QString title = QString::fromUtf8("In use by Ana’s iPhone + 2 more");
    const qreal natural = QFontMetricsF(font).horizontalAdvance(title);
    EXPECT_EQ(FittingLabel::fittedScale(font, title, natural + 1, 0.7), 1);
    const qreal shrunk = FittingLabel::fittedScale(font, title, natural * 0.85, 0.7);
    EXPECT_LT(shrunk, 1);
    EXPECT_GT(shrunk, 0.8);
    EXPECT_EQ(FittingLabel::fittedScale(font, title, natural * 0.5, 0.7), 0.7);

    // In a narrow hero the title shrinks to 70 % and is then cut with an ellipsis.
    auto model = makeModel();
    ServerSnapshot s = inUse();
    s.sessions = {s.sessions[0]};
    s.sessions[0].name = "Ana’s iPhone with a name far too long to fit";
    model->apply(s);
    StatusHero hero(model);
    hero.settle();
    for (Appearance a : {Appearance::light, Appearance::dark}) {
        const QImage image = RenderHarness::render(hero, {520, hero.sizeHint().height()}, 2, a, Theme::color(ThemeColor::bg, a));
        saveImage(image, "status-hero-long-title-" + appearanceName(a));
        EXPECT_DOUBLE_EQ(hero.title()->drawnScale(), 0.7);
    }
}

TEST(OverviewPage, IdleAndInUseLightAndDark) {
    auto model = makeModel();
    // Inside the margins the main window gives it, so the cards' shadows show.
    QWidget window;
    auto* margins = new QVBoxLayout(&window);
    margins->setContentsMargins(28, 24, 28, 24);
    auto* page = new OverviewPage(model, fixedNow);
    margins->addWidget(page);
    struct State { const char* name; ServerSnapshot server; };
    for (const State& state : {State{"idle", listeningServer()}, State{"in-use", inUse()}}) {
        model->apply(state.server);
        page->hero()->settle();
        if (auto* rings = page->hero()->rings()) rings->setFrozenAt(0.8);
        for (Appearance a : {Appearance::light, Appearance::dark}) {
            QImage image = RenderHarness::render(window, {760, window.sizeHint().height()}, 2, a,
                                                 Theme::color(ThemeColor::bg, a));
            saveImage(image, QStringLiteral("overview-%1-%2").arg(state.name, appearanceName(a)));
            const QRect hero(page->hero()->mapTo(&window, QPoint(0, 0)), page->hero()->size());
            const QColor heroColour = RenderHarness::pixelAt(image, QPointF(hero.left() + 10, hero.center().y()));
            if (page->hero()->active())
                EXPECT_GT(heroColour.red(), 200) << "the gradient starts in signal orange";
            else
                EXPECT_EQ(heroColour, Theme::color(ThemeColor::surface, a));
        }
    }
}

// A streaming device's figures come every second: the chip that shows the rate takes it in place,
// and nothing is laid out again. A new device does rebuild the row.
TEST(StatusHero, NewStreamFiguresRepaintTheChipAndLayNothingOut) {
    auto model = makeModel();
    model->apply(inUse());
    StatusHero hero(model);
    showOffScreen(hero, {640, hero.sizeHint().height()});
    hero.settle();
    QCoreApplication::processEvents();
    const auto chips = chipWidgets(hero);
    ASSERT_EQ(chips.size(), 3u);
    {
        EventCounter layouts(QEvent::LayoutRequest);
        for (double fps : {58.2, 61.0, 29.5, 30.4}) {
            ServerSnapshot s = inUse();
            s.sessions[0].fps = fps;
            model->apply(s);
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(layouts.total(), 0);
    }
    EXPECT_EQ(chipWidgets(hero), chips);
    EXPECT_EQ(hero.chipTexts().at(0), QString::fromUtf8("Ana’s iPhone, 30 fps"));

    ServerSnapshot more = inUse();
    more.sessions.push_back(sampleSession(9, "Laptop", "web"));
    model->apply(more);
    EXPECT_EQ(hero.chipTexts().size(), 4);
    hero.hide();
}

// The devices' chips share the hero's row as a stack of views does: each gets what it needs up to
// an even share, the longest names give way first and the frame rate stays whole; chips that could
// not keep even a short name beside the others go on a further line. In the main window at its
// usual and smallest widths, and wider.
TEST(StatusHero, DeviceChipsShareTheRowLongestNameFirst) {
    const std::string fifty = "Conference-room display by the north stairwell, 4B";
    ASSERT_EQ(fifty.size(), 50u);
    const auto streaming = [](int64_t id, std::string name) {
        return sampleSession(id, std::move(name), "android", {.streaming = true, .fps = 26});
    };
    // Per width of the main window (820, 860, 900, 940, 1100): which chips keep their whole name,
    // and on how many lines the chips stand.
    struct Layout { std::vector<bool> whole; int lines; };
    struct Set { const char* name; std::vector<SessionSnapshot> sessions; std::vector<Layout> at; };
    const Layout two{{true, true}, 1}, firstWhole{{true, false}, 1}, bothCut{{false, false}, 1};
    const std::vector<Set> sets = {
        {"short-long", {streaming(1, "Pixel Test"), streaming(2, fifty)},
         {firstWhole, firstWhole, firstWhole, firstWhole, two}},
        {"medium-long", {streaming(1, "Living-room Pixel 8 Pro"), streaming(2, fifty)},
         {bothCut, bothCut, firstWhole, firstWhole, firstWhole}},
        {"three", {streaming(1, "Pixel Test"), streaming(2, "Living-room Pixel 8 Pro"), streaming(3, fifty)},
         {{{true, true, true}, 2}, {{true, true, true}, 2}, {{true, false, false}, 1}, {{true, false, false}, 1},
          {{true, false, false}, 1}}},
    };
    const int widths[] = {820, 860, 900, 940, 1100};
    for (const Set& set : sets) {
        auto model = SnapshotRenderer::sample(SnapshotRenderer::Scenario::idle);
        ServerSnapshot server = model->server();
        server.sessions = set.sessions;
        model->apply(server);
        model->setSelection(AppModel::SidebarItem::overview);
        MainWindowView view(model);
        for (size_t w = 0; w < std::size(widths); ++w) {
            const int width = widths[w];
            SCOPED_TRACE(std::string(set.name) + " at " + std::to_string(width));
            showOffScreen(view, {width, 700});
            auto* hero = static_cast<OverviewPage*>(view.page())->hero();
            hero->settle();
            std::vector<SessionChip*> chips;
            for (QWidget* chip : chipWidgets(*hero)) chips.push_back(static_cast<SessionChip*>(chip));
            ASSERT_EQ(chips.size(), set.sessions.size());
            std::sort(chips.begin(), chips.end(), [](auto* a, auto* b) { return a->sessionID() < b->sessionID(); });
            std::vector<bool> whole;
            std::set<int> lines;
            for (SessionChip* chip : chips) {
                const std::string name = chip->accessibleName().toStdString();
                // Inside the card's 22-pt padding, however many lines.
                const QRect inHero(hero->mapFromGlobal(chip->mapToGlobal(QPoint(0, 0))), chip->size());
                EXPECT_LE(inHero.x() + inHero.width(), hero->width() - 22) << name;
                EXPECT_LE(inHero.y() + inHero.height(), hero->height() - 22) << name;
                // The symbol, a readable part of the name and the frame rate always show.
                EXPECT_GE(chip->width(), chip->minimumSizeHint().width()) << name;
                whole.push_back(chip->width() >= chip->sizeHint().width());
                lines.insert(chip->y());
            }
            // On a line, no chip that gives way is narrower than one that keeps its name.
            for (SessionChip* cut : chips)
                for (SessionChip* other : chips) {
                    if (cut->y() != other->y() || cut->width() >= cut->sizeHint().width()) continue;
                    EXPECT_GE(cut->width() + 1, other->width()) << cut->accessibleName().toStdString();
                }
            EXPECT_EQ(whole, set.at[w].whole);
            EXPECT_EQ(int(lines.size()), set.at[w].lines);
            const QRect heroRect(hero->mapTo(&view, QPoint(0, 0)), hero->size());
            for (Appearance a : {Appearance::light, Appearance::dark})
                saveImage(RenderHarness::render(view, view.size(), 2, a)
                              .copy(QRect(heroRect.topLeft() * 2, heroRect.size() * 2)),
                          QStringLiteral("status-hero-chips-%1-%2-%3").arg(set.name).arg(width).arg(appearanceName(a)));
            view.hide();
        }
    }
}

// The rings pulse on the card beside the title and the chips without repainting them.
TEST(StatusHero, RingsRepaintWithoutTheTextsBesideThem) {
    auto model = makeModel();
    model->apply(inUse());
    HeroWindow shown(model);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.window));
    StatusHero* hero = shown.hero;
    QTest::qWait(100);
    EventCounter paints(QEvent::Paint);
    QTest::qWait(700);
    EXPECT_GT(paints[hero->rings()], 3);
    EXPECT_EQ(paints[hero->title()], 0);
    for (QWidget* chip : chipWidgets(*hero)) EXPECT_EQ(paints[chip], 0);
}

// The sample host's two addresses (an IPv4 and a long IPv6 one) stand side by side on one row of the
// pairing card in a main window of its usual width, each chip at its own width.
TEST(OverviewPage, TheSampleAddressesStandOnOneRow) {
    auto model = SnapshotRenderer::sample(SnapshotRenderer::Scenario::idle);
    model->setSelection(AppModel::SidebarItem::overview);
    MainWindowView view(model);
    for (Appearance a : {Appearance::light, Appearance::dark}) {
        const QImage image = RenderHarness::render(view, {940, 900}, 2, a);
        // Neither is a QObject type of its own: found by their C++ types.
        FlowChips* flow = nullptr;
        for (QWidget* w : view.findChildren<QWidget*>())
            if (auto* f = dynamic_cast<FlowChips*>(w); f && f->isVisibleTo(&view)) flow = f;
        ASSERT_NE(flow, nullptr);
        std::vector<TechChip*> chips;
        for (QWidget* w : flow->findChildren<QWidget*>())
            if (auto* chip = dynamic_cast<TechChip*>(w)) chips.push_back(chip);
        ASSERT_EQ(chips.size(), 2);
        for (TechChip* chip : chips) {
            EXPECT_EQ(chip->y(), 0) << chip->text().toStdString();
            EXPECT_EQ(chip->width(), chip->sizeHint().width()) << chip->text().toStdString();
        }
        EXPECT_EQ(flow->height(), chips[0]->height());
        EXPECT_EQ(chips[1]->x(), chips[0]->width() + 6);
        saveImage(image.copy(QRect(flow->mapTo(&view, QPoint(0, 0)) * 2, flow->size() * 2)),
                  "overview-address-chips-" + appearanceName(a));
    }
}

// Frame by frame on a hand-set clock, over two cycles: each frame repaints the rings where they
// were and are, off the card's texts; what is on the screen is at every step what drawing the
// window afresh gives; and the second cycle draws no ring picture the first did not keep.
TEST(StatusHero, RingFramesRepaintOnlyTheRingsAndReuseTheirPictures) {
    ManualAnimationClock clock;
    auto model = makeModel();
    model->apply(inUse());
    HeroWindow shown(model);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.window));
    QWidget& window = shown.window;
    StatusHero* hero = shown.hero;
    QCoreApplication::processEvents();
    PulseRings* rings = hero->rings();
    ASSERT_NE(rings, nullptr);
    EXPECT_EQ(rings->frame(), 0);

    std::vector<QWidget*> texts = chipWidgets(*hero);
    for (ThemedLabel* label : hero->findChildren<ThemedLabel*>()) texts.push_back(label);
    texts.push_back(hero->title());
    auto onScreen = [&] {
        QCoreApplication::processEvents();
        return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };

    int ringPaints = 0;
    std::vector<int> textPaints(texts.size());
    int keptAfterOneCycle = 0;
    for (long frame = 1; frame <= 2 * PulseRings::cycleFrames; ++frame) {
        clock.advanceBy(std::llround(frame * 1000.0 / FramePacer::framesPerSecond) - clock.elapsed());
        const QRegion moved = rings->moved().translated(rings->pos());
        {
            EventCounter paints(QEvent::Paint);
            FramePacer::tick();
            QCoreApplication::processEvents();
            ringPaints += paints[rings];
            for (size_t i = 0; i < texts.size(); ++i) textPaints[i] += paints[texts[i]];
        }
        ASSERT_EQ(rings->frame(), frame);
        for (QWidget* text : texts)
            EXPECT_FALSE(moved.intersects(QRect(text->mapTo(hero, QPoint(0, 0)), text->size()))) << "frame " << frame;
        if (frame % 9 == 0) {
            const QImage drawn = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
            EXPECT_EQ(onScreen(), drawn) << "frame " << frame;
        }
        if (frame == PulseRings::cycleFrames) keptAfterOneCycle = rings->keptPictures();
    }
    EXPECT_EQ(ringPaints, 2 * PulseRings::cycleFrames);
    for (int n : textPaints) EXPECT_EQ(n, 0);
    // One picture for each frame of the cycle that shows a ring (the last few of a ring's fade
    // show nothing).
    EXPECT_GT(keptAfterOneCycle, PulseRings::cycleFrames * 9 / 10);
    EXPECT_LE(keptAfterOneCycle, PulseRings::cycleFrames);
    EXPECT_EQ(rings->keptPictures(), keptAfterOneCycle);
}
