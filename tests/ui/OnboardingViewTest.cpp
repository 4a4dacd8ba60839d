// The first-run guide: its footer, its moves between steps, the permissions step's rules, the pair
// step's content and its switch to "Connected" when a real device signs in to a loopback host, and
// every step drawn light and dark.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QTest>
#include <functional>
#include <future>

#include "ModelFixture.hpp"
#include "UiTest.hpp"
#include "config/ProductInfo.hpp"
#include "kit/PairURL.hpp"
#include "kit/SerialQueue.hpp"
#include "server/HostServer.hpp"
#include "support/ProtocolDevice.hpp"
#include "support/TestServers.hpp"
#include "ui/components/Button.hpp"
#include "ui/components/CircleBadge.hpp"
#include "ui/onboarding/OnboardingSteps.hpp"
#include "ui/onboarding/OnboardingView.hpp"
#include "ui/onboarding/PairStep.hpp"
#include "ui/main/PermissionsPage.hpp"
#include "ui/components/QRCodeView.hpp"
#include "ui/components/SymbolView.hpp"
#include "ui/shell/QtMainQueue.hpp"
#include "ui/components/ShellActions.hpp"

using namespace norvale;
using namespace norvale::test;
using Step = OnboardingView::Step;

namespace {

// Starts from listeningServer() and adds one connected session per name, with ids counting from 1
// in the order given. Two names give ids 1 and 2; an empty list gives the plain listening
// snapshot. The list is taken by value, so moving the names out of it leaves the caller's strings
// alone.
ServerSnapshot withSignedIn(std::vector<std::string> names) {
    ServerSnapshot s = listeningServer();
    int64_t id = 1;
    for (auto& name : names) {
        SessionSnapshot session;
        session.id = id++;
        session.name = std::move(name);
        session.phase = SessionSnapshot::Phase::connected;
        s.sessions.push_back(session);
    }
    return s;
}

// The button of `view` with that text, among its visible children.
QAbstractButton* button(QWidget* view, const QString& text) {
    // isVisibleTo asks whether the button would show if the view did, so this also works on a view
    // that was never shown. The text must match exactly, and the first match wins. Null means no
    // such button, so callers that can go on assert it first.
    for (auto* b : view->findChildren<QAbstractButton*>())
        if (b->text() == text && b->isVisibleTo(view)) return b;
    return nullptr;
}

// Index of the dot whose emphasis is exactly 1, or -1 when none of the four is. Halfway through a
// move the emphasis is spread between 0 and 1, so this is for a view at rest. The tests compare it
// with int(step), which relies on the steps being numbered from 0 in the order of the dots.
int wideDot(const ProgressDots& dots) {
    for (int i = 0; i < 4; ++i)
        if (dots.emphasis(i) == 1) return i;
    return -1;
}

// What an independent reader finds in the image, one code a line; empty when nothing.
std::string scannedCodes(const QString& name) {
    std::string out;
    // Reads the file that saveImage wrote, so an image must be saved under this name before it is
    // scanned. With --raw the links come without a symbology prefix. The command's result is not
    // looked at: a run that prints nothing leaves the text empty, and the callers' searches then
    // fail.
    runCommand({"zbarimg", "--quiet", "--nodbus", "--raw", "-Sbinary", imagePath(name).toStdString()}, &out);
    return out;
}

// Draws the view in each appearance and saves it as onboarding-name-appearance, the names under
// which later code scans the files. A step whose codes are to be read back must go through here
// first.
void renderBoth(OnboardingView& view, const QString& name) {
    for (Appearance a : {Appearance::light, Appearance::dark}) {
        const QImage image = RenderHarness::render(view, OnboardingView::fittingSize, 2, a);
        saveImage(image, "onboarding-" + name + "-" + appearanceName(a));
        // The window is 720 by 540 and is drawn at scale 2, which makes 1440 by 1080 pixels.
        EXPECT_EQ(image.size(), QSize(1440, 1080));
        // A point this close to the corner lies outside the content, so it must show the bare
        // background of the chosen appearance.
        EXPECT_EQ(RenderHarness::pixelAt(image, {3, 3}), Theme::color(ThemeColor::bg, a)) << name.toStdString();
    }
    EXPECT_EQ(cutWidgets(view, view.width()), std::vector<std::string>{}) << name.toStdString();
}

}  // namespace

TEST(OnboardingView, FooterPerStepAndSignInState) {
    // back and skip say whether each footer button shows. On the pair step Skip is gone in both
    // cases, and Back goes too once a device is signed in.
    struct Case { Step step; bool signedIn; bool back; bool skip; };
    for (const Case& c : std::vector<Case>{
             {Step::welcome, false, false, true},
             {Step::permissions, false, true, true},
             {Step::phoneApp, false, true, true},
             {Step::pair, false, true, false},
             {Step::pair, true, false, false},
             // Only the pair step cares who is signed in.
             {Step::permissions, true, true, true},
         }) {
        auto model = makeModel();
        model->apply(c.signedIn ? withSignedIn({"Ana’s iPhone"}) : listeningServer());
        OnboardingView view(model, c.step, {});
        const std::string why = OnboardingView::name(c.step).toStdString() + (c.signedIn ? " signed in" : "");
        EXPECT_EQ(view.backButton()->isVisibleTo(&view), c.back) << why;
        EXPECT_EQ(view.skipButton()->isVisibleTo(&view), c.skip) << why;
        EXPECT_EQ(wideDot(*view.dots()), int(c.step)) << why;
        EXPECT_EQ(view.sizeHint(), QSize(720, 540));
    }
}

TEST(OnboardingView, AdvanceBackAndSkip) {
    // An empty "to" means that the press ends the guide: the view must stay on "from" and call the
    // finish callback once. With a step in "to", the callback must not run at all.
    struct Case { const char* why; Step from; const char* press; std::optional<Step> to; bool finished; };
    for (const Case& c : std::vector<Case>{
             {"get started", Step::welcome, "Get started", Step::permissions, false},
             {"continue", Step::permissions, "Continue without them", Step::phoneApp, false},
             {"have the app", Step::phoneApp, "I have the app", Step::pair, false},
             {"finish later", Step::pair, "Finish later", std::nullopt, true},
             {"back from permissions", Step::permissions, "Back", Step::welcome, false},
             {"back from the phone app", Step::phoneApp, "Back", Step::permissions, false},
             {"back from pairing", Step::pair, "Back", Step::phoneApp, false},
             {"skip on welcome", Step::welcome, "Skip setup", std::nullopt, true},
             {"skip on permissions", Step::permissions, "Skip setup", std::nullopt, true},
             {"skip on the phone app", Step::phoneApp, "Skip setup", std::nullopt, true},
         }) {
        auto model = makeModel();
        model->setPairingQR(PairingQRKind::app);
        model->apply(listeningServer());
        int finished = 0;
        OnboardingView view(model, c.from, [&] { ++finished; });
        QAbstractButton* b = button(&view, QString::fromUtf8(c.press));
        ASSERT_TRUE(b) << c.why;
        // Emitting the signal runs the connected handlers directly, with no mouse event and no
        // turn of the event loop. The checks below therefore see the moment just after the press,
        // when a slide that has begun is still under way.
        emit b->clicked();
        EXPECT_EQ(finished, c.finished ? 1 : 0) << c.why;
        EXPECT_EQ(view.step(), c.to.value_or(c.from)) << c.why;
        // Finishing is no step change: nothing slides.
        EXPECT_EQ(view.isTransitioning(), c.to.has_value()) << c.why;
    }
}

// "Back" brings the earlier step in from the trailing edge, as a forward move does, and the wide dot
// moves along with the same spring.
TEST(OnboardingView, BothDirectionsSlideInFromTheTrailingEdge) {
    // Animation time moves by hand here: 60 ms after a press for the checks in mid-slide, then the
    // spring's whole duration and 100 ms more for those at rest. No real waiting is involved, so
    // the positions do not depend on the speed of the machine.
    ManualAnimationClock clock;
    auto model = makeModel();
    OnboardingView view(model, Step::welcome, {});
    view.resize(OnboardingView::fittingSize);
    // With this attribute show() lays the view out and makes it visible to Qt without putting a
    // window on the screen.
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    for (const char* press : {"Get started", "Back"}) {
        // Taken before the press, because stepView() answers with the arriving step as soon as the
        // move begins. The same widget must then turn up as leavingView().
        QWidget* before = view.stepView();
        emit button(&view, QString::fromUtf8(press))->clicked();
        clock.advanceBy(60);
        ASSERT_TRUE(view.isTransitioning()) << press;
        EXPECT_EQ(view.leavingView(), before) << press;
        EXPECT_GT(view.stepView()->x(), 0) << press << ": the new step comes from the trailing edge";
        EXPECT_LT(view.leavingView()->x(), 0) << press << ": the old step leaves towards the leading edge";
        // Strictly between 0 and 1 means that the arriving step's dot is still growing. A dot that
        // jumped to its end would give 1 here, and one that had not started would give 0.
        const qreal wide = view.dots()->emphasis(int(view.step()));
        EXPECT_GT(wide, 0) << press;
        EXPECT_LT(wide, 1) << press;
        // True after "Get started" and false after "Back", when the arriving step is the welcome
        // step and has no Back button to fade in.
        if (view.step() == Step::permissions) {
            // "Back" arrives with the step, fading in on the same spring.
            auto* fade = qobject_cast<QGraphicsOpacityEffect*>(view.backButton()->graphicsEffect());
            ASSERT_TRUE(fade);
            EXPECT_GT(fade->opacity(), 0);
            EXPECT_LT(fade->opacity(), 1);
        }
        clock.advanceBy(Theme::spring().durationMs() + 100);
        EXPECT_FALSE(view.isTransitioning()) << press;
        EXPECT_EQ(view.stepView()->x(), 0);
        // Once the spring has settled the view must let go of the old step, so the next press
        // starts with a single step in place.
        EXPECT_FALSE(view.leavingView());
        EXPECT_EQ(wideDot(*view.dots()), int(view.step()));
    }
    EXPECT_EQ(view.step(), Step::welcome);
}

// "Open download page" goes to the desktop the way every other link does, so a link nothing opens
// is told to the user.
TEST(PhoneAppStep, TheDownloadPageOpensThroughTheShell) {
    std::vector<std::string> opened;
    setOpenLinkHandler([&](const std::string& url) { opened.push_back(url); });
    std::unique_ptr<QWidget> card(PhoneAppStep::store(QStringLiteral("Android"), QStringLiteral("Android 8.0 or later"),
                                                      QStringLiteral("smartphone"), QStringLiteral("https://norvale.app/a")));
    // Presses every button with this text, so the one-element list expected below also proves that
    // the card has just one such button and that a press opens the link once.
    for (QAbstractButton* button : card->findChildren<QAbstractButton*>())
        if (button->text() == QStringLiteral("Open download page")) emit button->clicked();
    // The handler holds a reference to this test's local list and would outlive it, so it is taken
    // away before the test ends.
    setOpenLinkHandler({});
    EXPECT_EQ(opened, std::vector<std::string>{"https://norvale.app/a"});
}

// The two download cards each carry their own mark: the phone app's is not the Android handset.
TEST(PhoneAppStep, EachCardShowsItsOwnMark) {
    PhoneAppStep step({});
    showOffScreen(step, OnboardingView::fittingSize);
    std::vector<SymbolView*> marks;
    // The height limit keeps the small marks and passes over larger symbols. findChildren lists
    // siblings in the order they were added, which is what lets the checks below tell the first
    // card's mark from the second's by index.
    for (QWidget* w : step.findChildren<QWidget*>())
        if (auto* mark = dynamic_cast<SymbolView*>(w); mark && mark->parentWidget() != nullptr && mark->height() < 24)
            marks.push_back(mark);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0]->symbol(), "apple.logo");
    EXPECT_EQ(marks[1]->symbol(), "smartphone");
    for (Appearance a : {Appearance::light, Appearance::dark}) {
        const QImage first = RenderHarness::render(*marks[0], {}, 4, a);
        const QImage second = RenderHarness::render(*marks[1], {}, 4, a);
        // Two symbol names can differ and still draw the same picture, so the drawn pixels are
        // compared as well.
        EXPECT_NE(first, second) << appearanceName(a).toStdString();
        saveImage(first, "phone-app-mark-" + appearanceName(a));
    }
}

// A granted permission's badge: a heavy check about 13 pt across, white on the ok colour.
TEST(OnboardingPermission, TheGrantedBadgeCarriesAHeavyCheck) {
    OnboardingPermission row(1, QStringLiteral("accessibility"), QStringLiteral("Accessibility"),
                             QStringLiteral("Taps."), true, {});
    showOffScreen(row, {520, 60});
    CircleBadge* badge = nullptr;
    for (QWidget* w : row.findChildren<QWidget*>())
        if (auto* b = dynamic_cast<CircleBadge*>(w)) badge = b;
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->symbol(), "checkmark");
    for (Appearance a : {Appearance::light, Appearance::dark}) {
        const QImage image = RenderHarness::render(*badge, {}, 4, a);
        saveImage(image, "permission-badge-granted-" + appearanceName(a));
        // The check's pixels: mostly white over the green (whose red is low).
        QRect ink;
        // Grows a rectangle around the pixels that pass the threshold, starting from a null one,
        // so it ends as the bounds of the check. If no pixel passes, its width stays 0 and the
        // size checks fail.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).red() > 160) ink |= QRect(x, y, 1, 1);
        // The badge is drawn at scale 4, so dividing by 4 turns pixels back into points. A check
        // 52 pixels wide is 13 pt; the limits of 12 and 15 let through 48 to 60 pixels.
        EXPECT_GE(ink.width() / 4.0, 12) << appearanceName(a).toStdString();
        EXPECT_LE(ink.width() / 4.0, 15) << appearanceName(a).toStdString();
        EXPECT_GE(ink.height() / 4.0, 9) << appearanceName(a).toStdString();
        // Its long arm, three quarters across, crossed downwards: a 45° stroke of width w is w√2 tall.
        const int x = ink.left() + ink.width() * 3 / 4;
        // Counts the white pixels in one column. Dividing by 4 gives points, and dividing by √2
        // turns the vertical crossing into the stroke's width. For 2.2 pt the column needs 2.2 ×
        // √2 × 4, about 12.4, so 13 white pixels pass and 12 do not.
        int run = 0;
        for (int y = ink.top(); y <= ink.bottom(); ++y) run += image.pixelColor(x, y).red() > 160;
        EXPECT_GE(run / 4.0 / std::sqrt(2.0), 2.2) << appearanceName(a).toStdString();
    }
}

// Checks the rules twice: first as plain functions of two flags, then through a step that watches
// a model. "Continue" needs both permissions, and the help needs the first of its flags set and
// the second clear.
TEST(PermissionsStep, LabelHelpAndSpacingFollowTheFlags) {
    struct Case { bool input; bool screen; const char* label; };
    for (const Case& c : {Case{false, false, "Continue without them"}, Case{true, false, "Continue without them"},
                          Case{false, true, "Continue without them"}, Case{true, true, "Continue"}})
        EXPECT_EQ(PermissionsStep::continueLabel(c.input, c.screen), c.label) << c.input << c.screen;
    EXPECT_FALSE(PermissionsStep::helpShows(false, false));
    EXPECT_TRUE(PermissionsStep::helpShows(true, false));
    EXPECT_FALSE(PermissionsStep::helpShows(true, true));

    // The same through a live model: the step follows it as the flags change.
    auto platform = std::make_shared<TestPlatform>(false, false);
    // The test keeps its own pointer to the platform, which starts with both permissions missing,
    // so that it can grant them one at a time later.
    auto model = AppModel::make(std::make_shared<ManualMainQueue>(), platform, fixedNow);
    PermissionsStep step(model, {});
    step.setAttribute(Qt::WA_DontShowOnScreen);
    step.show();
    EXPECT_EQ(step.spaceAboveRows(), 26);
    EXPECT_TRUE(step.hint()->isVisibleTo(&step));
    EXPECT_FALSE(step.help()->isVisibleTo(&step));
    EXPECT_TRUE(step.screenRow()->allowButton()->isVisibleTo(&step));
    EXPECT_EQ(step.continueButton()->text(), "Continue without them");

    // Asked for, still missing: the compact help takes the hint's place, closer to the rows.
    emit step.screenRow()->allowButton()->clicked();
    // The help depends on having asked, not just on the permission being missing: before this
    // press the same two flags showed the hint. Without this the checks below would fail for an
    // unclear reason.
    ASSERT_TRUE(model->screenRecordingAsked());
    EXPECT_EQ(step.spaceAboveRows(), 16);
    EXPECT_TRUE(step.help()->isVisibleTo(&step));
    EXPECT_FALSE(step.hint()->isVisibleTo(&step));

    // Screen Recording comes: its check mark pops in, the hint is back; one of two is not enough.
    platform->screen = true;
    // Setting the platform's flag stands for a grant made outside the app. The model is then told
    // to look again, and the step that is already open must follow without being rebuilt.
    model->refreshPermissions();
    EXPECT_EQ(step.spaceAboveRows(), 26);
    EXPECT_FALSE(step.help()->isVisibleTo(&step));
    EXPECT_TRUE(step.hint()->isVisibleTo(&step));
    EXPECT_TRUE(step.screenRow()->granted());
    EXPECT_FALSE(step.screenRow()->allowButton()->isVisibleTo(&step));
    EXPECT_EQ(step.continueButton()->text(), "Continue without them");
    platform->input = true;
    model->refreshPermissions();
    EXPECT_EQ(step.continueButton()->text(), "Continue");
}

TEST(PairStep, WaitingContentPerCodeKind) {
    // The text is rich text with its own bold tags, so the host's name has to be escaped.
    // Otherwise a name containing a tag would change the formatting instead of showing as typed.
    EXPECT_EQ(PairStep::tapHostText(QStringLiteral("Ana <b>Desk</b> & Co")),
              QString::fromUtf8("No camera handy? Tap <b>Ana &lt;b&gt;Desk&lt;/b&gt; &amp; Co</b> in the app instead and "
                                "confirm the 6-digit code here."));
    // A name of 200 wide letters has to be shortened, which the ellipsis shows.
    EXPECT_TRUE(PairStep::tapHostText(QString(200, QChar('W'))).contains(QString::fromUtf8("…")));

    // manual is the address a person would type, or nothing when the address or the port is
    // missing. An IPv6 address is put in brackets because its own colons would otherwise run into
    // the one before the port.
    struct Case { const char* why; std::vector<std::string> addresses; std::optional<uint16_t> port;
                  std::optional<std::string> manual; };
    for (const Case& c : std::vector<Case>{
             {"IPv4", {"192.168.1.20", "fd7a::5"}, 47800, "192.168.1.20:47800"},
             {"IPv6 bracketed", {"fd7a:115c:a1e0::5"}, 47801, "[fd7a:115c:a1e0::5]:47801"},
             {"no address", {}, 47800, std::nullopt},
             {"no port yet", {"192.168.1.20"}, std::nullopt, std::nullopt},
         }) {
        // Only the addresses and the port are filled in, so the result cannot lean on the host
        // listening or on a pairing link.
        ServerSnapshot s;
        s.addresses = c.addresses;
        s.port = c.port;
        EXPECT_EQ(PairStep::manualAddress(s), c.manual) << c.why;
    }

    auto model = makeModel();
    model->apply(listeningServer());
    // This one step stays open for the rest of the test while the model changes beneath it, so
    // each check also shows that the step follows the model. The order matters: each block starts
    // from the state the one before it left.
    PairStep step(model, {});
    EXPECT_FALSE(step.connected());
    EXPECT_EQ(step.qrText(), listeningServer().pairURL);
    EXPECT_EQ(step.subtitle(), "Open Ombrelune on your phone and scan this code.");
    EXPECT_TRUE(step.columnTexts().contains("MANUAL ADDRESS"));
    EXPECT_TRUE(step.columnTexts().contains("192.168.1.20:47800"));

    model->setPairingQR(PairingQRKind::browser);
    ASSERT_TRUE(model->browserReady());
    EXPECT_EQ(step.qrText(), listeningServer().browserPairURL);
    EXPECT_EQ(step.subtitle(), QString::fromUtf8("Point your phone’s camera at this code to use Ombrelune in its browser."));
    EXPECT_TRUE(step.columnTexts().contains("BROWSER ADDRESS"));
    EXPECT_TRUE(step.columnTexts().contains(QString::fromStdString(listeningServer().browserAddress)));

    model->setAllowBrowser(false);
    EXPECT_TRUE(step.showsPlaceholder());
    // While the placeholder shows there must be no code at all, so a link from before the switch
    // cannot stay on offer.
    EXPECT_EQ(step.qrText(), "");
    EXPECT_FALSE(step.columnTexts().contains("BROWSER ADDRESS"));
    EXPECT_TRUE(step.columnTexts().join(' ').contains("No app needed."));

    // Puts back browser access and the app's code first, so that the missing address is the only
    // thing that differs from the opening state.
    model->setAllowBrowser(true);
    model->setPairingQR(PairingQRKind::app);
    ServerSnapshot noAddress = listeningServer();
    noAddress.addresses.clear();
    model->apply(noAddress);
    EXPECT_FALSE(step.columnTexts().contains("MANUAL ADDRESS"));
    // Without an address the manual line goes, but tapping the host in the app is still offered.
    EXPECT_TRUE(step.columnTexts().join(' ').contains("No camera handy?"));

    // Two signed in: the first one's name; the last one gone: waiting again, as it was.
    model->apply(withSignedIn({"Ana’s iPhone", "Ben’s iPad"}));
    EXPECT_TRUE(step.connected());
    EXPECT_EQ(step.connectedTitle(), QString::fromUtf8("Connected to Ana’s iPhone"));
    model->apply(listeningServer());
    EXPECT_FALSE(step.connected());
    EXPECT_EQ(step.qrText(), listeningServer().pairURL);

    // A name longer than the window is cut, never widening the step.
    model->apply(withSignedIn({std::string(300, 'W')}));
    // The bound is the window's 720 points. A label that asked for the full width of 300 wide
    // letters would push the step's minimum size past it.
    EXPECT_LE(step.minimumSizeHint().width(), OnboardingView::fittingSize.width());
}

// The code's panel and the instructions beside it stand on one vertical centre, whichever code and
// however tall the instructions are.
TEST(PairStep, CodeAndInstructionsShareOneCentre) {
    struct Case { const char* why; PairingQRKind kind; bool allowBrowser; };
    for (const Case& c : {Case{"app code", PairingQRKind::app, true}, Case{"browser code", PairingQRKind::browser, true},
                          Case{"browser placeholder", PairingQRKind::browser, false}}) {
        auto model = makeModel();
        model->apply(listeningServer());
        model->setPairingQR(c.kind);
        model->setAllowBrowser(c.allowBrowser);
        OnboardingView view(model, Step::pair, {});
        showOffScreen(view, OnboardingView::fittingSize);
        const QWidget* panel = nullptr;
        const QWidget* instructions = nullptr;
        for (const QWidget* w : view.findChildren<QWidget*>()) {
            // Hidden widgets are skipped so that a panel or instructions not in use for this kind
            // of code are not measured.
            if (!w->isVisibleTo(&view)) continue;
            if (dynamic_cast<const CodeCard*>(w)) panel = w;
            if (w->objectName() == QLatin1String("instructions")) instructions = w;
        }
        ASSERT_TRUE(panel && instructions) << c.why;
        // Halving with 2.0 keeps the half pixel of an odd height: a widget 101 high has its middle
        // at 50.5. Mapping it to the view makes widgets with different parents comparable.
        const auto centre = [&view](const QWidget* w) { return w->mapTo(&view, QPointF(0, w->height() / 2.0)).y(); };
        // With equal heights, two widgets aligned at the top would share a centre as well, and the
        // check below would prove nothing about centring.
        EXPECT_NE(panel->height(), instructions->height()) << c.why;
        EXPECT_NEAR(centre(panel), centre(instructions), 0.5) << c.why;
        view.hide();
    }
}

// A real device pairs with a real host on loopback while the pair step shows: it turns into
// "Connected to" with the device's name, "Back" goes; the device leaves, and the step waits again.
TEST(PairStep, SwitchesToConnectedWhenADeviceSignsIn) {
    // Two kinds of time run here. The host's news arrives through Qt's event loop and is waited
    // for with qWaitFor, while the springs move only when this clock is advanced.
    ManualAnimationClock clock;
    LiveHost host;
    const auto& model = host.model;
    int finished = 0;
    OnboardingView view(model, Step::pair, [&] { ++finished; });
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->server().listening && model->server().port; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->server().pairURL.empty(); }, 10000));
    // The cast holds because the view was opened on the pair step. The pointer stays good to the
    // end because nothing in this test changes the step: signing in, leaving and finishing all
    // keep the same widget.
    auto* step = static_cast<PairStep*>(view.stepView());
    EXPECT_FALSE(step->connected());
    EXPECT_TRUE(view.backButton()->isVisibleTo(&view));
    // The device gets its secret from the link shown as a code, just as a phone would by scanning
    // it, so this also checks that the published link can be parsed and used.
    const auto link = PairURL::parse(model->server().pairURL);
    ASSERT_TRUE(link);

    // Declared outside the device's block so that the queue outlives the device that works on it.
    SerialQueue client("test.client");
    {
        // The block sets how long the phone stays: it is destroyed at the closing brace, and the
        // wait after it expects the step to notice that it has gone.
        Device phone(client, *model->server().port, "onboarding-phone");
        ASSERT_TRUE(phone.hello());
        phone.authQR(link->secret);
        ASSERT_TRUE(phone.expect<AuthOK>("auth_ok"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return step->connected(); }, 10000));
        EXPECT_EQ(step->connectedTitle(), "Connected to Test Phone");
        EXPECT_FALSE(view.backButton()->isVisibleTo(&view));
        ASSERT_TRUE(step->badge());
        // Waiting for the sign-in has turned the event loop but not the animation clock, so the
        // badge must still be below full size here, however long the wait took.
        EXPECT_LT(step->badge()->contentScale(), 1) << "the badge scales in";
        clock.advanceBy(Theme::spring().durationMs() + 100);
        EXPECT_DOUBLE_EQ(step->badge()->contentScale(), 1);
        renderBoth(view, "pair-connected");
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !step->connected(); }, 10000));
    EXPECT_TRUE(view.backButton()->isVisibleTo(&view));
    // Compared with the link the model holds now, not with the one parsed earlier, so a link
    // renewed in the meantime is accepted too.
    EXPECT_EQ(step->qrText(), model->server().pairURL);
    emit step->finishButton()->clicked();
    EXPECT_EQ(finished, 1);

    // Waits up to ten seconds for the server to report that it has stopped, while the host, the
    // model and the view still exist.
    EXPECT_TRUE(stopHost(*host.services));
}

// What leaves the screen without a step change of its own fades out on the spring where it stood:
// a footer button, the Screen Recording help, the code of the kind no longer chosen. A new link of
// the same kind simply shows.
TEST(OnboardingView, WhatLeavesFadesOutOnTheSpring) {
    ManualAnimationClock clock;
    auto platform = std::make_shared<TestPlatform>(false, false);
    auto model = AppModel::make(std::make_shared<ManualMainQueue>(), platform, fixedNow);
    model->refreshPermissions();
    model->setPairingQR(PairingQRKind::app);
    model->apply(listeningServer());
    OnboardingView view(model, Step::permissions, {});
    showOffScreen(view, OnboardingView::fittingSize);
    // Runs the spring past its end. The extra 100 ms makes sure that nothing is left on its last
    // frame.
    const auto settle = [&] { clock.advanceBy(Theme::spring().durationMs() + 100); };
    // Good only while the permissions step is on screen. The first two cases use it; the third
    // presses Back, and the later ones ask the view for its current step instead.
    auto* permissions = static_cast<PermissionsStep*>(view.stepView());

    // The cases are one continuous story on a single view, so their order must be kept: each
    // begins where the last one settled. fades is the number of cross-fades running after the
    // change: none for a new link of the same kind, two when Back goes and the step turns to
    // connected in one change.
    struct Case {
        const char* why;
        std::function<void()> change;
        std::function<bool()> done;
        int fades;
    };
    const Case cases[] = {
        {"the help takes the hint's place", [&] { emit permissions->screenRow()->allowButton()->clicked(); },
         [&] { return permissions->help()->isVisibleTo(permissions); }, 1},
        {"the help goes as Screen Recording comes",
         [&] {
             platform->screen = true;
             model->refreshPermissions();
         },
         [&] { return !permissions->help()->isVisibleTo(permissions); }, 1},
        {"Back leaves with the welcome step", [&] { emit view.backButton()->clicked(); },
         [&] { return !view.backButton()->isVisibleTo(&view); }, 1},
        {"Skip setup leaves on the pair step",
         [&] {
             // Starts on the welcome step, where the case before ended. Settling before each press
             // clears the fades of the earlier moves, and the last press is left unsettled, so
             // what is counted is the arrival on the pair step alone. The second label is
             // "Continue without them" because input is still not granted.
             for (const char* press : {"Get started", "Continue without them", "I have the app"}) {
                 settle();
                 emit button(&view, QString::fromUtf8(press))->clicked();
             }
         },
         [&] { return view.step() == Step::pair && !view.skipButton()->isVisibleTo(&view); }, 1},
        {"another kind of code", [&] { model->setPairingQR(PairingQRKind::browser); },
         [&] { return static_cast<PairStep*>(view.stepView())->qrText() == listeningServer().browserPairURL; }, 1},
        {"a new link of the same kind", [&] {
             ServerSnapshot moved = listeningServer();
             // The port and the link change while the kind of code stays the same, which is what
             // should make the new code appear without a fade.
             moved.webPort = 47881;
             moved.browserPairURL += "&again";
             model->apply(moved);
         },
         [&] { return static_cast<PairStep*>(view.stepView())->qrText() != listeningServer().browserPairURL; }, 0},
        {"Back leaves as a device signs in", [&] { model->apply(withSignedIn({"Ana’s iPhone"})); },
         [&] { return !view.backButton()->isVisibleTo(&view) && static_cast<PairStep*>(view.stepView())->connected(); },
         2},
    };
    for (const Case& c : cases) {
        c.change();
        // Asked before the clock moves: visibility and text must already be final, with the fade a
        // matter of drawing only.
        EXPECT_TRUE(c.done()) << c.why << ": the new state stands at once";
        EXPECT_EQ(runningCrossFades(view), c.fades) << c.why;
        // A fifth of the spring's duration is well short of its end, so the count must not have
        // dropped yet.
        clock.advanceBy(Theme::spring().durationMs() / 5);
        EXPECT_EQ(runningCrossFades(view), c.fades) << c.why << ": still on its way";
        // Besides ending this case's fades, this leaves the view at rest, so the next case counts
        // only its own.
        settle();
        EXPECT_EQ(runningCrossFades(view), 0) << c.why;
    }
}

TEST(OnboardingView, EveryStepDrawsInBothAppearances) {
    auto model = makeModel();
    model->apply(listeningServer());
    for (Step s : OnboardingView::allSteps) {
        OnboardingView view(model, s, {});
        renderBoth(view, OnboardingView::name(s));
    }
    {
        // The pair step's code, as a camera sees it on its white panel.
        OnboardingView pair(model, Step::pair, {});
        // The picture is thrown away. Rendering the whole step first lays it out, which gives the
        // code the size that is read below.
        RenderHarness::render(pair, OnboardingView::fittingSize, 1, Appearance::dark);
        QRCodeView* code = nullptr;
        for (QWidget* w : pair.findChildren<QWidget*>())
            if (auto* hit = dynamic_cast<QRCodeView*>(w)) code = hit;
        ASSERT_TRUE(code);
        QImage drawn = RenderHarness::render(*code, code->size(), 2, Appearance::dark, Qt::white);
        // The image was drawn at scale 2. With its ratio set back to 1, its size and its painted
        // area are counted in the same pixels; otherwise the painter would draw it at half size on
        // the paper.
        drawn.setDevicePixelRatio(1);
        // Adds 80 white pixels on every side, since a reader needs a quiet margin around a code.
        QImage paper(drawn.size() + QSize(160, 160), QImage::Format_RGB32);
        paper.fill(Qt::white);
        // The painter is a temporary and ends with this statement, so the drawing is complete
        // before the image is saved.
        QPainter(&paper).drawImage(QPoint(80, 80), drawn);
        saveImage(paper, "onboarding-pair-code");
        EXPECT_NE(scannedCodes("onboarding-pair-code").find(listeningServer().pairURL), std::string::npos);
    }
    // The phone-app step's codes carry the download links.
    const std::string codes = scannedCodes("onboarding-phoneApp-dark");
    EXPECT_NE(codes.find(ProductInfo::iosAppURL()), std::string::npos) << codes;
    EXPECT_NE(codes.find(ProductInfo::androidAppURL()), std::string::npos) << codes;

    // Switched only now because the pair images saved above must carry the app's link, which the
    // table below expects of them. From here on the shared model shows the browser's code.
    model->setPairingQR(PairingQRKind::browser);
    OnboardingView browser(model, Step::pair, {});
    renderBoth(browser, "pair-browser");
    // Every code of the steps reads at every scale, light and dark.
    const std::pair<QString, std::vector<std::string>> codeSteps[] = {
        {"pair", {listeningServer().pairURL}},
        {"pair-browser", {listeningServer().browserPairURL}},
        {"phoneApp", {ProductInfo::iosAppURL(), ProductInfo::androidAppURL()}},
    };
    for (const auto& [step, links] : codeSteps)
        for (Appearance a : {Appearance::light, Appearance::dark}) {
            const QString image = "onboarding-" + step + "-" + appearanceName(a);
            // Wants an empty list, meaning no scale at which a link fails to read. The images are
            // the files saved earlier, so every step named in the table must already have been
            // rendered in both appearances.
            EXPECT_EQ(unreadableScales(image, links), std::vector<int>{}) << image.toStdString();
        }
    // The view made for the browser code is drawn again after the change, with the placeholder in
    // place of the code. That is why this image is not among those scanned above.
    model->setAllowBrowser(false);
    renderBoth(browser, "pair-browser-off");

    // A separate model, so that the request is made before its view exists: the help must be there
    // from the first drawing, not only after a change. Both permissions are missing on its
    // platform, since a granted Screen Recording would hide the help.
    auto asked = AppModel::make(std::make_shared<ManualMainQueue>(), std::make_shared<TestPlatform>(false, false), fixedNow);
    asked->requestScreenRecording();
    OnboardingView help(asked, Step::permissions, {});
    renderBoth(help, "permissions-help");
}
