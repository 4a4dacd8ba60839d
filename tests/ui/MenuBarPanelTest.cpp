/*
 * Drives the menu-bar panel and its texts from an application model and checks the rows, heights,
 * pixels and model state that result. Data goes in as a ServerSnapshot or an approval request
 * applied to the model, and is read back from a MenuBarPanel built over that same model; clicks
 * travel the other way, from the panel's controls into the model or the registered handlers. Tests
 * of movement step a manual clock, while the last two put a real host server on loopback behind
 * the model and a protocol client at its far end. Images are saved along the way, and some are
 * read back by a barcode scanner, so saving has to come before scanning.
 */
#include <gtest/gtest.h>

#include <QLayout>
#include <QScreen>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>
#include <QMouseEvent>
#include <QTest>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <future>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ModelFixture.hpp"
#include "UiTest.hpp"
#include "kit/Messages.hpp"
#include "kit/SerialQueue.hpp"
#include "server/HostServer.hpp"
#include "support/ProtocolDevice.hpp"
#include "support/TestServers.hpp"
#include "ui/components/Button.hpp"
#include "ui/components/FittingLabel.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/main/MainWindowView.hpp"
#include "ui/menubar/MenuBarPanel.hpp"
#include "ui/menubar/MenuBarTexts.hpp"
#include "ui/components/ShellActions.hpp"
#include "ui/shell/QtMainQueue.hpp"
#include "ui/components/SettingControls.hpp"
#include "ui/components/OneLine.hpp"

using namespace norvale;
using namespace norvale::test;
using namespace std::chrono_literals;

namespace {

// A detached model at rest: listening, with both permissions granted unless the test says otherwise.
std::shared_ptr<AppModel> restingModel(bool screen = true, bool input = true) {
    // The platform takes its two flags in the opposite order to this function: input first, then
    // screen. No services are attached, so the model holds what the tests apply to it, and a click
    // that would need a server has nobody to answer it.
    auto model = AppModel::make(std::make_shared<ManualMainQueue>(), std::make_shared<TestPlatform>(input, screen), fixedNow);
    model->refreshPermissions();
    model->apply(listeningServer());
    return model;
}

ApprovalRequest request(int64_t id, std::string name, std::string platform, std::string sas, bool outdated = false) {
    // The deadline is reckoned from fixedNow, the same clock that restingModel gives its model, so
    // the two agree on how much time is left.
    return sampleRequest(id, {.deviceName = std::move(name), .platform = std::move(platform), .sas = std::move(sas),
                              .deadline = fixedNow() + 42s, .outdatedApp = outdated});
}

// Replaces the whole server snapshot, so sessions left out of the list are gone and an empty list
// signs everyone out. Pending approvals are not part of the snapshot: a request made before this
// call still has its row after it.
void signIn(AppModel& model, std::vector<SessionSnapshot> sessions) {
    ServerSnapshot s = listeningServer();
    s.sessions = std::move(sessions);
    model.apply(s);
}

QImage renderPanel(MenuBarPanel& panel, Appearance appearance) {
    // Painted over the bg colour of the same appearance, which is also what the pixel checks
    // expect where a row is not lit.
    return RenderHarness::render(panel, {}, 2, appearance, Theme::color(ThemeColor::bg, appearance));
}

// Writes the panel light and dark as menu-bar-<name>-light/-dark.png.
void saveBoth(MenuBarPanel& panel, const QString& name) {
    for (Appearance a : {Appearance::light, Appearance::dark})
        saveImage(renderPanel(panel, a), QStringLiteral("menu-bar-") + name + u'-' + appearanceName(a));
}

// What an independent reader finds in the image; empty when nothing.
std::string scannedCode(const QString& name) {
    // Reads the file that saveImage wrote under this name, so the image must have been saved
    // first. The raw output leaves out the symbol type, which lets a caller compare it directly
    // with a link; with no code in the picture the string stays empty.
    std::string out;
    runCommand({"zbarimg", "--quiet", "--nodbus", "--raw", "-Sbinary", imagePath(name).toStdString()}, &out);
    return out;
}

// The program's input as a pipe that nobody writes to, as a terminal nobody types in: whatever
// reads it blocks. A watchdog stands by so that such a read cannot hang the test: if the test has
// not finished within a generous while, it closes the pipe (the read then ends) and says so.
class InputThatNeverComes {
public:
    // A read from an empty pipe blocks for as long as some writer holds the other end open, which
    // is why writer_ stays open here. The real standard input is kept in saved_ so that the
    // destructor can put it back.
    InputThatNeverComes() {
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0);
        reader_ = ends[0];
        writer_ = ends[1];
        saved_ = ::dup(STDIN_FILENO);
        ::dup2(reader_, STDIN_FILENO);
        watchdog_ = std::thread([this] {
            std::unique_lock guard(lock_);
            // The wait checks finished_ itself, so a test that ends before this thread gets to
            // wait is still noticed. It returns true when the test finished, and then writer_ is
            // left for the destructor to close.
            if (woken_.wait_for(guard, std::chrono::seconds(90), [this] { return finished_; })) return;
            fired_ = true;
            ::close(writer_);
        });
    }
    // The order matters: the flag is set under the lock, the thread is woken and joined, and only
    // then are the descriptors touched. After the join, fired_ can be read without the lock,
    // because the one thread that writes it has ended.
    ~InputThatNeverComes() {
        {
            std::lock_guard guard(lock_);
            finished_ = true;
        }
        woken_.notify_all();
        watchdog_.join();
        ::dup2(saved_, STDIN_FILENO);
        for (int fd : {saved_, reader_}) ::close(fd);
        // If the watchdog fired it has closed this end already. Closing the number a second time
        // could hit a descriptor opened since.
        if (!fired_) ::close(writer_);
        EXPECT_FALSE(fired_) << "something blocked reading the program's input";
    }

private:
    int reader_ = -1, writer_ = -1, saved_ = -1;
    // Guards finished_ and fired_ while the watchdog runs.
    std::mutex lock_;
    std::condition_variable woken_;
    bool finished_ = false, fired_ = false;
    std::thread watchdog_;
};

// What a person sees in the tooltip Qt shows for `widget` when the pointer rests on it, as plain
// text; every picture and link it holds counted.
struct ShownToolTip {
    QString text;
    int pictures = 0, links = 0;
    QSize size;
};

// Sends the tooltip event directly, so nothing waits for the pointer to rest. The widget needs its
// final size by now, since the event's position is the widget's centre. If no tooltip comes up,
// the result is empty, with zero counts and no size.
ShownToolTip hover(QWidget* widget) {
    const QPoint centre(widget->width() / 2, widget->height() / 2);
    QHelpEvent help(QEvent::ToolTip, centre, widget->mapToGlobal(centre));
    QApplication::sendEvent(widget, &help);
    ShownToolTip shown;
    if (!QToolTip::isVisible()) return shown;
    // Qt draws a tooltip as markup exactly when it looks like markup.
    QTextDocument document;
    if (Qt::mightBeRichText(QToolTip::text())) document.setHtml(QToolTip::text());
    else document.setPlainText(QToolTip::text());
    // This is the text after markup has been interpreted: a name drawn as rich text would lose its
    // tags here and differ from what the device sent.
    shown.text = document.toPlainText();
    // Pictures and links are properties of a fragment's character format, so each fragment of
    // every block is looked at. The text alone might not reveal an image.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            shown.pictures += it.fragment().charFormat().isImageFormat();
            shown.links += it.fragment().charFormat().isAnchor();
        }
    // Qt's tooltip widget has no public class, so it is found among the top-level windows by its
    // class name. Its size is taken before the tooltip is told to hide.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible()) shown.size = w->size();
    QToolTip::hideText();
    return shown;
}

QStringList rowNames(const MenuBarPanel& panel) {
    QStringList names;
    for (const auto& row : panel.rows()) names << row.name;
    return names;
}

}  // namespace

// Streaming decides first: without it the text is "Connected", whatever the rate or the second
// display say. With it, extended picks the opening words, and the rate is added only if it is
// finite and above zero.
TEST(MenuBarTexts, ActivityText) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        bool streaming;
        double fps;
        bool extended;
        const char* text;
    };
    // The halves fix the kind of rounding: 29.5 gives 30 and 29.4 gives 29, while 0.5 gives 1,
    // where rounding halves to the even number would give 0. A stream that slow therefore still
    // reads as a positive rate.
    for (const Case& c : {Case{false, 30, false, "Connected"}, Case{false, 0, true, "Connected"},
                          Case{true, 30, false, "Streaming \u00B7 30 fps"}, Case{true, 29.5, false, "Streaming \u00B7 30 fps"},
                          Case{true, 29.4, false, "Streaming \u00B7 29 fps"}, Case{true, 0.5, false, "Streaming \u00B7 1 fps"},
                          Case{true, 0, false, "Streaming"}, Case{true, -3, false, "Streaming"},
                          Case{true, nan, false, "Streaming"}, Case{true, inf, false, "Streaming"},
                          Case{true, 60, true, "Second display \u00B7 60 fps"}, Case{true, 0, true, "Second display"}}) {
        EXPECT_EQ(menubartexts::activityText(sampleSession(1, "Phone", "ios", {.streaming = c.streaming, .fps = c.fps, .extended = c.extended})), c.text)
            << c.streaming << " " << c.fps << " " << c.extended;
    }
}

TEST(MenuBarTexts, PermissionWarningAndListVisibility) {
    struct Warning {
        bool screen, input;
        std::optional<std::string> text;
    };
    // With both permissions missing the text names both and leaves out the consequences; with one
    // missing it says what will not work. With none missing there is no text at all, as distinct
    // from an empty one.
    for (const Warning& c : {Warning{false, false, "Screen Recording and Accessibility are off"},
                             Warning{false, true, "Screen Recording is off \u2014 phones can\u2019t see the screen"},
                             Warning{true, false, "Accessibility is off \u2014 taps and typing won\u2019t work"},
                             Warning{true, true, std::nullopt}})
        EXPECT_EQ(menubartexts::permissionWarning(c.screen, c.input), c.text) << c.screen << c.input;

    ServerSnapshot server = listeningServer();
    EXPECT_FALSE(menubartexts::showsDeviceList({}, server));
    // A pending request is enough to show the list, even with no session at all.
    EXPECT_TRUE(menubartexts::showsDeviceList({request(4, "Pad", "ipados", "105 772")}, server));
    // A session still connecting or waiting for approval is nobody signed in.
    server.sessions = {signedInSession(1, "Phone", "ios"), signedInSession(2, "Tab", "ipados")};
    server.sessions[0].phase = SessionSnapshot::Phase::connecting;
    server.sessions[1].phase = SessionSnapshot::Phase::awaitingApproval;
    EXPECT_FALSE(menubartexts::showsDeviceList({}, server));
    // Only this phase changes while the other session is still connecting, so one connected
    // session among several is enough.
    server.sessions[1].phase = SessionSnapshot::Phase::connected;
    EXPECT_TRUE(menubartexts::showsDeviceList({}, server));
}

TEST(MenuBarTexts, ConnectLineAndOneLine) {
    struct Case {
        std::vector<std::string> addresses;
        std::optional<uint16_t> port;
        std::optional<std::string> line;
    };
    // The first address is used and the others are ignored. An IPv6 address gets brackets to keep
    // its colons apart from the port's, and its zone is dropped: "fe80::1%wlp2s0" with port 47800
    // becomes [fe80::1]:47800. Without an address or without a port there is no line.
    for (const Case& c : {Case{{"192.168.1.20", "10.0.0.7"}, 47800, "or connect to 192.168.1.20:47800"},
                          Case{{"fd7a:115c:a1e0::5", "192.168.1.20"}, 47801, "or connect to [fd7a:115c:a1e0::5]:47801"},
                          Case{{"fe80::1%wlp2s0"}, 47800, "or connect to [fe80::1]:47800"},
                          Case{{}, 47800, std::nullopt}, Case{{"192.168.1.20"}, std::nullopt, std::nullopt}}) {
        ServerSnapshot server;
        server.addresses = c.addresses;
        server.port = c.port;
        EXPECT_EQ(menubartexts::connectLine(server), c.line) << (c.addresses.empty() ? "" : c.addresses[0]);
    }
    // Each breaking or blank control becomes a space of its own and runs are not merged: the
    // carriage return, tab and line separator before the x give three spaces. Markup is left as
    // typed, since this function does not escape it.
    EXPECT_EQ(oneLine("Ana\u2019s\niPhone\r\t\u2028x"), QString::fromUtf8("Ana\u2019s iPhone   x"));
    EXPECT_EQ(oneLine("<b>Pad</b>"), QStringLiteral("<b>Pad</b>"));
    // Direction controls go, so a name cannot reorder itself or its neighbours; its own script stays.
    EXPECT_EQ(oneLine("Phone \u202Etxt.exe\u202C"), QStringLiteral("Phone txt.exe"));
}

// A name cannot reorder what is shown: direction controls go, and right-to-left letters come as
// one isolated run.
TEST(MenuBarTexts, OneLineKeepsTheOrderANameWasWrittenIn) {
    // The first-strong isolate and its closing mark. They go around the whole name, Latin part
    // included, as soon as it holds a right-to-left letter; a name without one gets neither.
    const QString fsi(QChar(0x2068)), pdi(QChar(0x2069));
    struct Case {
        const char* what;
        std::string name;
        QString shown;
    };
    // Controls the name brings along are removed even when they do not pair up. The pair added for
    // right-to-left letters is therefore the only one in the result, and it is balanced.
    for (const Case& c : std::vector<Case>{
             {"a right-to-left override", "Phone \u202Etxt.exe\u202C", QStringLiteral("Phone txt.exe")},
             {"every embedding, override and isolate", "a\u202Ab\u202Bc\u202Cd\u202De\u2066f\u2067g\u2068h\u2069i",
              QStringLiteral("abcdefghi")},
             {"an isolate left open", "\u2069\u2067Phone", QStringLiteral("Phone")},
             {"left to right as it is", "Ana\u2019s iPhone", QString::fromUtf8("Ana\u2019s iPhone")},
             {"Hebrew", "\u05D8\u05DC\u05E4\u05D5\u05DF 2", fsi + QString::fromUtf8("\u05D8\u05DC\u05E4\u05D5\u05DF 2") + pdi},
             {"Arabic after Latin, with a break", "Pixel\n\u0647\u0627\u062A\u0641",
              fsi + QString::fromUtf8("Pixel \u0647\u0627\u062A\u0641") + pdi},
         })
        EXPECT_EQ(oneLine(c.name), c.shown) << c.what;

    // Drawn, whole or cut with "…", the override changes nothing: the same pixels as the plain name.
    const auto drawn = [](const QString& text, int width) {
        FittingLabel label(Fonts::system(13, QFont::DemiBold), 1);
        label.setText(text);
        return RenderHarness::render(label, {width, label.sizeHint().height()}, 2, Appearance::light, Qt::white);
    };
    const QString plain = QStringLiteral("Phone txt.exe, the one in the kitchen");
    const QString overridden = oneLine("Phone \u202Etxt.exe, the one in the kitchen\u202C");
    for (int width : {300, 120, 60}) EXPECT_EQ(drawn(overridden, width), drawn(plain, width)) << width;

    // The panel's rows take names through it.
    auto model = restingModel();
    signIn(*model, {signedInSession(3, "Phone \u202Etxt.exe\u202C", "ios")});
    model->approvalRequested(request(9, "Tab \u202Egnp.scr", "android", "105 772"));
    MenuBarPanel panel(model, false, {});
    // The request comes before the session although it was made after it: approvals stand above
    // devices.
    EXPECT_EQ(rowNames(panel), (QStringList{QStringLiteral("Tab gnp.scr"), QStringLiteral("Phone txt.exe")}));
    EXPECT_EQ(panel.rows()[1].help, QStringLiteral("Disconnect Phone txt.exe"));
}

// Resting on a device's disconnect button shows its name as the device sent it: no markup drawn, no
// picture loaded from a path the name gives (the program's own input would block the program), no
// link, and a long name wraps inside the screen.
TEST(MenuBarPanel, TheDisconnectTooltipShowsTheNameAsItIs) {
    // Declared ahead of the panels, so standard input stays replaced until the last of them is
    // gone. On Linux the path /proc/self/fd/0 used below is that same input, so an attempt to load
    // it as a picture would block until the watchdog steps in.
    InputThatNeverComes input;
    const QString fsi(QChar(0x2068)), pdi(QChar(0x2069));
    const std::string longName(3000, 'W');
    struct Case {
        std::string name;
        QString shown;
    };
    // Markup must come through letter for letter, entities included: "&amp;" stays five characters
    // and does not turn into "&". Direction controls and line breaks are still handled as oneLine
    // does, so the expected text is not always the raw name.
    const std::vector<Case> cases{
        {"<b>x</b>", QStringLiteral("<b>x</b>")},
        {"<img src=\"/proc/self/fd/0\">", QStringLiteral("<img src=\"/proc/self/fd/0\">")},
        {"<a href=\"file:///etc/passwd\">x</a>", QStringLiteral("<a href=\"file:///etc/passwd\">x</a>")},
        {"Tom & Jerry &amp; <br>", QStringLiteral("Tom & Jerry &amp; <br>")},
        {"\u202eRLO-txt.exe\u202c", QStringLiteral("RLO-txt.exe")},
        {"\u05E9\u05DC\u05D5\u05DD 2", fsi + QString::fromUtf8("\u05E9\u05DC\u05D5\u05DD 2") + pdi},
        {"two\nlines  <i>and</i>\tblanks", QStringLiteral("two lines  <i>and</i> blanks")},
        {longName, QString::fromStdString(longName)},
    };
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    for (const Case& c : cases) {
        auto model = restingModel();
        signIn(*model, {signedInSession(3, c.name, "ios")});
        MenuBarPanel panel(model, false, {});
        // The button gets its place and size from the panel's layout, and hover aims at the
        // button's centre.
        panel.resize(panel.sizeHint());
        panel.show();
        Button* button = panel.disconnectButton(3);
        ASSERT_NE(button, nullptr);
        const QString help = QStringLiteral("Disconnect ") + c.shown;
        const ShownToolTip shown = hover(button);
        // A name too long for a tooltip's line is cut there with "…"; the accessible name keeps it whole.
        if (c.name == longName)
            EXPECT_TRUE(shown.text.startsWith(QStringLiteral("Disconnect WWW")) && shown.text.endsWith(QChar(0x2026)))
                << shown.text.left(80).toStdString();
        else
            EXPECT_EQ(shown.text.toStdString(), help.toStdString());
        // Checked apart from the text, since a picture or a link can be present whatever the words
        // say. The messages take the first 80 characters, or the name of 3000 would fill the log.
        EXPECT_EQ(shown.pictures, 0) << c.name.substr(0, 80);
        EXPECT_EQ(shown.links, 0) << c.name.substr(0, 80);
        EXPECT_LE(shown.size.width(), screen.width()) << c.name.substr(0, 80);
        // The accessible name and the row's help hold the full text in every case, the long name
        // included; the shortening is confined to the tooltip.
        EXPECT_EQ(button->accessibleName(), help);
        EXPECT_EQ(panel.rows()[0].help, help);
    }
}

// "In use by <name> + 1 more" with a right-to-left name: drawn, the count stays after the name, where
// without the name's isolate the number would join the name's run and come before it.
TEST(MenuBarPanel, TheStatusTitleKeepsTheCountAfterARightToLeftName) {
    auto model = restingModel();
    // Two sessions are needed for the count: the title names the first one and gives the rest as a
    // number, here "+ 1 more".
    signIn(*model, {signedInSession(3, "\u05E9\u05DC\u05D5\u05DD", "ios"), signedInSession(4, "B", "android")});
    const QString title = QString::fromStdString(model->statusTitle());
    // Laid out with Qt's own text engine, because the order on screen differs from the order in
    // the string. The line is made 10000 wide so that the title cannot wrap and all positions lie
    // on one line.
    QTextLayout layout(title, Fonts::system(13, QFont::DemiBold));
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(10000);
    layout.endLayout();
    // The place on the line of the first character of the given part, found by its index in the
    // string.
    const auto x = [&](QStringView part) { return line.cursorToX(int(title.indexOf(part))); };
    // Both the first and the last letter of the name are tried: the name runs right to left, so
    // its first letter is the one nearest the count. If either stood to the right of the "+", the
    // count would have moved into the name's run.
    for (const char16_t* letter : {u"\u05E9", u"\u05DD"}) {
        EXPECT_LT(x(letter), x(u"+")) << title.toStdString();
        EXPECT_LT(x(letter), x(u"1 more")) << title.toStdString();
    }
    EXPECT_LT(x(u"In use by"), x(u"\u05E9"));
    MenuBarPanel panel(model, false, {});
    saveBoth(panel, QStringLiteral("rtl-name"));
}

// Each state a person meets, drawn light and dark, with what each must and must not show.
TEST(MenuBarPanel, StatesLightAndDark) {
    // The function sets up the model before the panel is made, so each panel is built straight
    // into its state. The name also becomes part of the image file's name, which the scans after
    // the loop rely on.
    struct State {
        QString name;
        std::function<void(AppModel&)> set;
        bool expanded;
        bool list, warning;
        MenuBarPanel::PairingShows pairing;
        QStringList rows;
    };
    using PS = MenuBarPanel::PairingShows;
    const std::vector<State> states = {
        {"idle", [](AppModel&) {}, false, false, false, PS::nothing, {}},
        {"one-device", [](AppModel& m) { signIn(m, {sampleSession(3, "Ana\u2019s iPhone", "ios", {.streaming = true, .fps = 59.6})}); }, false, true,
         false, PS::nothing, {"Ana\u2019s iPhone"}},
        {"three-devices",
         [](AppModel& m) {
             signIn(m, {sampleSession(3, "Ana\u2019s iPhone", "ios", {.streaming = true, .fps = 59.6}), sampleSession(5, "Studio iPad", "ipados", {.streaming = true, .fps = 30, .extended = true}),
                        signedInSession(8, "Pixel 8", "android")});
         },
         false, true, false, PS::nothing, {"Ana\u2019s iPhone", "Studio iPad", "Pixel 8"}},
        {"approval", [](AppModel& m) { m.approvalRequested(request(9, "Léa’s Galaxy Tab", "android", "105 772", true)); },
         false, true, false, PS::nothing, {"Léa’s Galaxy Tab"}},
        {"permissions-missing", [](AppModel&) {}, false, false, true, PS::nothing, {}},
        {"expanded-app", [](AppModel&) {}, true, false, false, PS::appCode, {}},
        {"expanded-browser", [](AppModel& m) { m.setPairingQR(PairingQRKind::browser); }, true, false, false,
         PS::browserCode, {}},
        {"browser-off",
         [](AppModel& m) {
             // The browser code stays selected while browsers are not allowed. The panel then
             // shows a placeholder in its place and does not fall back to the app's code.
             m.setPairingQR(PairingQRKind::browser);
             m.setAllowBrowser(false);
         },
         true, false, false, PS::placeholder, {}},
        {"new-devices-off", [](AppModel& m) { m.setAllowNewDevices(false); }, true, false, false, PS::note, {}},
    };
    for (const State& state : states) {
        SCOPED_TRACE(state.name.toStdString());
        // Permissions are given to the platform when the model is made, too early for the state's
        // own function, so this one state is recognised by its name.
        auto model = restingModel(state.name != "permissions-missing");
        state.set(*model);
        MenuBarPanel panel(model, state.expanded, {});
        EXPECT_EQ(panel.sizeHint().width(), MenuBarPanel::panelWidth);
        EXPECT_EQ(panel.showsDeviceList(), state.list);
        EXPECT_EQ(panel.showsWarning(), state.warning);
        EXPECT_EQ(panel.pairingShows(), state.pairing);
        EXPECT_EQ(rowNames(panel), state.rows);
        saveBoth(panel, state.name);
    }

    // The codes drawn are the links the server published, on the white box in either appearance.
    auto model = restingModel();
    MenuBarPanel panel(model, true, {});
    // These images were written by the loop above. The model here is a new one, but it was given
    // the same listening snapshot as those in the loop, so its links are the ones they drew. One
    // code is read from a dark image and one from a light one.
    EXPECT_EQ(scannedCode(QStringLiteral("menu-bar-expanded-app-dark")), model->server().pairURL);
    EXPECT_EQ(scannedCode(QStringLiteral("menu-bar-expanded-browser-light")), model->server().browserPairURL);
    EXPECT_EQ(scannedCode(QStringLiteral("menu-bar-browser-off-dark")), "");
    // Here both appearances of both codes are tried, and the list of scales at which the link
    // cannot be read back has to be empty.
    for (const auto& [name, link] : {std::pair{"expanded-app", model->server().pairURL},
                                     std::pair{"expanded-browser", model->server().browserPairURL}})
        for (Appearance a : {Appearance::light, Appearance::dark}) {
            const QString image = QStringLiteral("menu-bar-%1-%2").arg(QLatin1String(name), appearanceName(a));
            EXPECT_EQ(unreadableScales(image, {link}), std::vector<int>{}) << image.toStdString();
        }
    // The first address, bracketed because it is IPv6 with a port.
    EXPECT_EQ(panel.connectText(), QStringLiteral("or connect to 192.168.1.20:47800"));
    ServerSnapshot v6 = listeningServer();
    v6.addresses = {"fd7a:115c:a1e0::5", "192.168.1.20"};
    model->apply(v6);
    EXPECT_EQ(panel.connectText(), QStringLiteral("or connect to [fd7a:115c:a1e0::5]:47800"));
    // Without a port there is nothing to type in, so the connect line goes. The code stays,
    // because it depends on the published link and not on this line.
    v6.port.reset();
    model->apply(v6);
    EXPECT_EQ(panel.connectText(), QString());
    EXPECT_EQ(panel.pairingShows(), MenuBarPanel::PairingShows::appCode);
}

TEST(MenuBarPanel, HeaderFollowsSignedInSessions) {
    auto model = restingModel();
    MenuBarPanel panel(model, false, {});
    const QImage idle = renderPanel(panel, Appearance::light);
    signIn(*model, {signedInSession(3, "Ana\u2019s iPhone", "ios")});
    const QImage inUse = renderPanel(panel, Appearance::light);
    // The in-use dot sits on the glyph's bottom-trailing corner, 3 pt past it: glyph at 16,16, 38 pt.
    const QPointF dotCentre(16 + 38 + 3 - 5.5, 16 + 38 + 3 - 5.5);
    // The glyph ends at 16 + 38 = 54 and the dot reaches 3 further, to 57. Its centre lies 5.5
    // back from there, at 51.5 both across and down.
    EXPECT_EQ(RenderHarness::pixelAt(inUse, dotCentre), Theme::color(ThemeColor::ok, Appearance::light));
    EXPECT_NE(RenderHarness::pixelAt(idle, dotCentre), Theme::color(ThemeColor::ok, Appearance::light));
    signIn(*model, {});
    // Compares the whole picture, so the header's wording and the space of the device list must be
    // back as they were too, not just the dot.
    EXPECT_EQ(renderPanel(panel, Appearance::light), idle);
}

TEST(MenuBarPanel, RowsFollowTheModelAndAct) {
    auto model = restingModel();
    MenuBarPanel panel(model, false, {});
    // The panel exists before any of these changes, so its rows have to come from updates and not
    // from its construction.
    model->approvalRequested(request(11, "Old phone", "ios", "105 772", true));
    model->approvalRequested(request(12, "Tab", "ipados", "318 004"));
    signIn(*model, {sampleSession(3, "Ana\u2019s iPhone", "", {.streaming = true, .fps = 29.5}), sampleSession(5, "Web", "web", {.streaming = true, .fps = 0}),
                    signedInSession(8, "Pixel", "android")});
    const auto rows = panel.rows();
    ASSERT_EQ(rows.size(), 5u);
    using K = MenuBarPanel::Row::Kind;
    // Requests come first in the order they arrived, then sessions in the order of the snapshot. A
    // session without a platform gets the iphone symbol, and the rate of 0 is left out of the
    // text. A code is present for requests only.
    const std::vector<std::tuple<K, int64_t, QString, QString, QString>> expected = {
        {K::approval, 11, "Wants to connect \u00B7 app out of date", "iphone", "105 772"},
        {K::approval, 12, "Wants to connect", "ipad", "318 004"},
        {K::device, 3, "Streaming \u00B7 30 fps", "iphone", ""},
        {K::device, 5, "Streaming", "globe", ""},
        {K::device, 8, "Connected", "smartphone", ""},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& [kind, id, subtitle, symbol, code] = expected[i];
        EXPECT_EQ(rows[i].kind, kind) << i;
        EXPECT_EQ(rows[i].id, id) << i;
        EXPECT_EQ(rows[i].subtitle, subtitle) << i;
        EXPECT_EQ(rows[i].symbol, symbol) << i;
        EXPECT_EQ(rows[i].code, code) << i;
    }
    EXPECT_EQ(rows[2].help, QStringLiteral("Disconnect Ana\u2019s iPhone"));
    saveBoth(panel, QStringLiteral("five-rows"));

    // A new rate updates the row in place: the same button, a new text.
    Button* disconnect = panel.disconnectButton(3);
    // The session keeps its id, so its row is kept and only the text changes. A row built anew
    // would bring another button, and a press begun on the old one would be lost.
    signIn(*model, {sampleSession(3, "Ana\u2019s iPhone", "", {.streaming = true, .fps = 60}), sampleSession(5, "Web", "web", {.streaming = true, .fps = 0}),
                    signedInSession(8, "Pixel", "android")});
    EXPECT_EQ(panel.disconnectButton(3), disconnect);
    EXPECT_EQ(panel.rows()[2].subtitle, QStringLiteral("Streaming \u00B7 60 fps"));

    // "Allow" takes the row away at once, before any server answers; without services nothing else happens.
    QTest::mouseClick(panel.allowButton(11), Qt::LeftButton);
    // The request has left the model already, although no server has confirmed anything, and its
    // button can no longer be found.
    EXPECT_EQ(model->approvals().size(), 1u);
    EXPECT_EQ(panel.allowButton(11), nullptr);
    QTest::mouseClick(panel.denyButton(12), Qt::LeftButton);
    EXPECT_TRUE(model->approvals().empty());
    QTest::mouseClick(panel.disconnectButton(8), Qt::LeftButton);
    // The device rows behave differently: a click on disconnect removes nothing by itself. The row
    // goes when a snapshot arrives without the session, and none does here, so all three remain.
    EXPECT_EQ(panel.rows().size(), 3u);
    QCoreApplication::processEvents();
    // Processing events does not carry out deferred deletions, so they are sent by name. Whatever
    // the clicks scheduled for deletion is gone before the rows change again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // A name from a device is one line of plain text, cut before it can widen the panel.
    const std::string longName = "<b>Ana</b>\nthe " + std::string(60, 'W') + " iPhone";
    signIn(*model, {sampleSession(3, longName, "ios", {.streaming = true, .fps = 30})});
    model->approvalRequested(request(20, longName, "android", "105 772"));
    EXPECT_EQ(panel.sizeHint().width(), MenuBarPanel::panelWidth);
    // The line break has become a space and the tags are still there as text. The row holds the
    // name in full; shortening is left to the drawing.
    EXPECT_EQ(panel.rows()[0].name, QString::fromStdString("<b>Ana</b> the " + std::string(60, 'W') + " iPhone"));
    // The height with the long name must equal the height with "Ana", which shows that the name
    // does not wrap onto a second line. The long name is then put back for the picture.
    const int oneDeviceHeight = panel.sizeHint().height();
    signIn(*model, {sampleSession(3, "Ana", "ios", {.streaming = true, .fps = 30})});
    EXPECT_EQ(panel.sizeHint().height(), oneDeviceHeight);
    signIn(*model, {sampleSession(3, longName, "ios", {.streaming = true, .fps = 30})});
    saveImage(renderPanel(panel, Appearance::light), QStringLiteral("menu-bar-long-names-light"));
}

TEST(MenuBarPanel, PairingRowExpandsAndCollapsesWithTheSpring) {
    ManualAnimationClock clock;
    auto model = restingModel();
    MenuBarPanel panel(model, false, {});
    // On screen: a panel nobody sees opens at once.
    showOffScreen(panel, panel.sizeHint());
    const int collapsed = panel.sizeHint().height();
    EXPECT_EQ(panel.pairingShows(), MenuBarPanel::PairingShows::nothing);

    // The choice takes effect at once: the panel reports itself open and shows the code before the
    // clock has moved. Only the height and the progress travel with the spring.
    QTest::mouseClick(panel.pairingRow(), Qt::LeftButton);
    EXPECT_TRUE(panel.showPairing());
    EXPECT_EQ(panel.pairingShows(), MenuBarPanel::PairingShows::appCode);
    // A fifth of the way in, the panel has grown by less than 208 although it is already opening.
    // Once settled it has grown by more than that, so the height follows the progress and does not
    // jump at the click.
    clock.advanceBy(Theme::spring().durationMs() / 5);
    EXPECT_GT(panel.pairingProgress(), 0);
    EXPECT_LT(panel.sizeHint().height() - collapsed, 208);
    saveImage(renderPanel(panel, Appearance::light), QStringLiteral("menu-bar-opening-light"));
    // Together with the fifth already spent this goes beyond the spring's duration, so the
    // progress has to be exactly 1 and not merely close to it.
    clock.advanceBy(Theme::spring().durationMs());
    EXPECT_EQ(panel.pairingProgress(), 1);
    const int expanded = panel.sizeHint().height();
    EXPECT_GT(expanded - collapsed, 208);
    EXPECT_EQ(panel.shownLink(), model->server().pairURL);

    // Turned off while open: the note alone; the quick setting brings the code back.
    model->setAllowNewDevices(false);
    EXPECT_EQ(panel.pairingShows(), MenuBarPanel::PairingShows::note);
    EXPECT_LT(panel.sizeHint().height(), expanded);
    Switch* allow = panel.toggle(QStringLiteral("Allow new devices"));
    ASSERT_NE(allow, nullptr);
    // The switch inside the panel does what the model's own setter does, and the code returns at
    // the same full height as before the note.
    QTest::mouseClick(allow, Qt::LeftButton);
    EXPECT_TRUE(model->allowNewDevices());
    EXPECT_EQ(panel.pairingShows(), MenuBarPanel::PairingShows::appCode);
    EXPECT_EQ(panel.sizeHint().height(), expanded);

    QTest::mouseClick(panel.pairingRow(), Qt::LeftButton);
    EXPECT_FALSE(panel.showPairing());
    clock.advanceBy(Theme::spring().durationMs() + 16);
    EXPECT_EQ(panel.pairingProgress(), 0);
    // Back to the very height it started from, so closing leaves no space behind.
    EXPECT_EQ(panel.sizeHint().height(), collapsed);
}

TEST(MenuBarPanel, ColumnMovesOnTheSpringForAnotherCodeOrAnotherListOfSessions) {
    ManualAnimationClock clock;
    auto model = restingModel();
    signIn(*model, {signedInSession(3, "Ana", "ios")});
    MenuBarPanel panel(model, true, {});
    showOffScreen(panel, panel.sizeHint());
    struct Case {
        const char* why;
        std::function<void()> change;
        bool moves;
    };
    // The cases run in order over one panel, each starting from the state the last one left. What
    // counts is the kind of code and the ids in their order: a new rate moves nothing, while the
    // same two sessions in another order do.
    const Case cases[] = {
        {"another kind of code", [&] { model->setPairingQR(PairingQRKind::browser); }, true},
        {"the same kind again", [&] { model->setPairingQR(PairingQRKind::browser); }, false},
        {"a second device signs in", [&] { signIn(*model, {signedInSession(3, "Ana", "ios"), signedInSession(5, "Pixel", "android")}); },
         true},
        {"only a rate changes", [&] { signIn(*model, {sampleSession(3, "Ana", "ios", {.streaming = true, .fps = 30}), signedInSession(5, "Pixel", "android")}); },
         false},
        {"the same sessions in another order", [&] { signIn(*model, {signedInSession(5, "Pixel", "android"), signedInSession(3, "Ana", "ios")}); },
         true},
        {"back to the app code", [&] { model->setPairingQR(PairingQRKind::app); }, true},
        {"everyone leaves", [&] { signIn(*model, {}); }, true},
    };
    // This command sits below the parts that change, so its position shows where the column
    // stands.
    MenuRowButton* quit = panel.command(QStringLiteral("Quit Ombrelune"));
    ASSERT_NE(quit, nullptr);
    const auto quitTop = [&] { return quit->mapTo(&panel, QPoint()).y(); };
    for (const Case& c : cases) {
        const int before = panel.height();
        c.change();
        // Checked before the clock moves: the change itself has to start the movement, with
        // exactly one cross-fade, or leave both alone.
        EXPECT_EQ(panel.columnMoving(), c.moves) << c.why;
        EXPECT_EQ(runningCrossFades(panel), c.moves ? 1 : 0) << c.why;
        // A change that starts no movement has no course to follow, so the timed checks are
        // skipped.
        if (!c.moves) continue;
        // It starts from where it was and is on its way a fifth of the way into the spring.
        EXPECT_EQ(panel.height(), before) << c.why;
        clock.advanceBy(Theme::spring().durationMs() / 5);
        EXPECT_TRUE(panel.columnMoving()) << c.why;
        const int moving = panel.height();
        // The column stands as it will settle and the panel's edge cuts it; nothing is squeezed.
        const int quitMoving = quitTop();
        clock.advanceBy(Theme::spring().durationMs() + 16);
        EXPECT_FALSE(panel.columnMoving()) << c.why;
        EXPECT_EQ(runningCrossFades(panel), 0) << c.why;
        const int after = panel.height();
        EXPECT_EQ(after, panel.sizeHint().height()) << c.why;
        EXPECT_EQ(quitMoving, quitTop()) << c.why;
        // Swapping two sessions leaves the height as it was, so there is no height in between to
        // look for. Where the height does change, a fifth of the way in it must equal neither end.
        if (after != before) {
            EXPECT_NE(moving, before) << c.why;
            EXPECT_NE(moving, after) << c.why;
        }
    }
    // Settled, it looks as a panel made in that state does.
    MenuBarPanel fresh(model, true, {});
    // The last cases left the app code and no sessions. Equal pixels mean that neither the
    // movement nor the cross-fades have left a trace.
    EXPECT_EQ(renderPanel(panel, Appearance::light), renderPanel(fresh, Appearance::light));

    // Nobody sees a hidden panel move: the new column stands at once.
    panel.hide();
    model->setPairingQR(PairingQRKind::browser);
    EXPECT_FALSE(panel.columnMoving());
    EXPECT_EQ(runningCrossFades(panel), 0);
}

TEST(MenuBarPanel, QuickSettingsWarningAndCommandsAct) {
    auto model = restingModel(true, false);
    int opened = 0, quit = 0, checks = 0, support = 0;
    std::vector<std::optional<AppModel::SidebarItem>> pages;
    // The two handlers are shared by the whole program and not tied to this panel. They capture
    // counters local to this test, so they are cleared again further down, before those counters
    // go away.
    setOrderlyQuitHandler([&] { ++quit; });
    setUpdateCheckHandler([&] { ++checks; });
    MenuBarPanel panel(model, false, [&] { ++opened; });
    EXPECT_EQ(panel.warningText(), QString::fromUtf8("Accessibility is off \u2014 taps and typing won\u2019t work"));
    // Not wired to the shell yet: "Fix" and "Contact Support…" do nothing.
    QTest::mouseClick(panel.warningRow(), Qt::LeftButton);
    QTest::mouseClick(panel.command(QStringLiteral("Contact Support\u2026")), Qt::LeftButton);
    // Set after the panel was built, so the panel has to look these up at the moment of the click.
    // The earlier clicks found them empty and were not kept for later: pages ends with one entry
    // and support with a count of one.
    model->openMainWindow = [&](std::optional<AppModel::SidebarItem> page) { pages.push_back(page); };
    model->openSupportWindow = [&] { ++support; };
    QTest::mouseClick(panel.warningRow(), Qt::LeftButton, {}, panel.warningRow()->rect().center());
    EXPECT_EQ(pages, std::vector<std::optional<AppModel::SidebarItem>>{AppModel::SidebarItem::permissions});

    // Each switch is paired with the model's getter for it. The value is compared with what it was
    // before the click, so the test does not depend on which defaults the model starts with.
    for (const auto& [title, flag] : std::vector<std::pair<QString, bool (AppModel::*)() const>>{
             {"Allow new devices", &AppModel::allowNewDevices},
             {"Keep computer awake", &AppModel::keepAwake},
             {"Glowing edge", &AppModel::glowEnabled}}) {
        Switch* control = panel.toggle(title);
        ASSERT_NE(control, nullptr) << title.toStdString();
        const bool before = ((*model).*flag)();
        QTest::mouseClick(control, Qt::LeftButton);
        EXPECT_NE(((*model).*flag)(), before) << title.toStdString();
    }

    for (const QString& title : {QStringLiteral("Open Ombrelune\u2026"), QStringLiteral("Check for Updates\u2026"),
                                 QStringLiteral("Contact Support\u2026"), QStringLiteral("Quit Ombrelune")})
        QTest::mouseClick(panel.command(title), Qt::LeftButton);
    // One click each, hence four ones. "Contact Support…" was clicked once before its handler
    // existed, and that click does not count.
    EXPECT_EQ(std::tuple(opened, checks, support, quit), std::tuple(1, 1, 1, 1));
    EXPECT_EQ(panel.shortcutText(QStringLiteral("Open Ombrelune\u2026")), QStringLiteral("Ctrl+,"));
    EXPECT_EQ(panel.shortcutText(QStringLiteral("Quit Ombrelune")), QStringLiteral("Ctrl+Q"));
    EXPECT_EQ(panel.shortcutText(QStringLiteral("Check for Updates\u2026")), QString());

    // The keys act while the panel's window is the active one.
    panel.show();
    panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    QTest::keyClick(&panel, Qt::Key_Comma, Qt::ControlModifier);
    QTest::keyClick(&panel, Qt::Key_Q, Qt::ControlModifier);
    // Each key adds one to what the clicks had already counted: the comma opens and Q quits, so
    // both go from 1 to 2.
    EXPECT_EQ(std::tuple(opened, quit), std::tuple(2, 2));
    setOrderlyQuitHandler({});
    setUpdateCheckHandler({});

    // A command row lights up under the pointer and goes dark when it leaves.
    MenuRowButton* row = panel.command(QStringLiteral("Check for Updates\u2026"));
    const QPoint inside = row->mapTo(&panel, QPoint(4, row->height() / 2));
    // The event is built and sent by hand, so the result does not depend on where the real pointer
    // is. The pixel read afterwards lies 4 points in from the row's left edge, at half its height.
    QEnterEvent enter(QPointF(4, row->height() / 2), QPointF(4, row->height() / 2), QPointF(inside));
    QCoreApplication::sendEvent(row, &enter);
    EXPECT_TRUE(row->hovered());
    EXPECT_EQ(RenderHarness::pixelAt(renderPanel(panel, Appearance::light), inside),
              Theme::color(ThemeColor::surface2, Appearance::light));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(row, &leave);
    EXPECT_FALSE(row->hovered());
    EXPECT_EQ(RenderHarness::pixelAt(renderPanel(panel, Appearance::light), inside),
              Theme::color(ThemeColor::bg, Appearance::light));

    // A click that closes the popup leaves without the pointer ever leaving the row: at the next
    // opening the row is dark until the pointer enters it.
    QCoreApplication::sendEvent(row, &enter);
    panel.hide();
    panel.show();
    EXPECT_FALSE(row->hovered());
    EXPECT_EQ(RenderHarness::pixelAt(renderPanel(panel, Appearance::light), inside),
              Theme::color(ThemeColor::bg, Appearance::light));
}

TEST(MenuBarPanel, QuitWithoutAHandlerAsksForTheOrderlyStop) {
    int asked = 0;
    setOrderlyQuitHandler([&] { ++asked; });
    // The panel's own callback is empty here, yet the quit command still acts, because it goes
    // through the handler registered for the whole program.
    MenuBarPanel panel(restingModel(), false, {});
    QTest::mouseClick(panel.command(QStringLiteral("Quit Ombrelune")), Qt::LeftButton);
    setOrderlyQuitHandler({});
    EXPECT_EQ(asked, 1);
}

// A phone pairs by code with a real host server on loopback: its request shows in the panel, a
// click on "Allow" lets it in, and its device row's button ends its session.
TEST(MenuBarPanel, AllowAndDisconnectThroughARealServer) {
    // Declared first so that it is destroyed last: the services keep their files in this
    // directory.
    TempDir dir;
    // A queue tied to Qt's event loop, so work from the server's side reaches the model only while
    // the loop turns. That is why the checks that depend on the server wait with qWaitFor, which
    // keeps it turning.
    auto mainQueue = std::make_shared<QtMainQueue>();
    auto platform = std::make_shared<TestPlatform>();
    auto services = isolatedServices(dir.path(), mainQueue, platform);
    auto model = AppModel::make(mainQueue, platform);
    // The model is attached before the services start, so it is in place for the first state they
    // publish.
    model->attach(services);
    services->start();
    MenuBarPanel panel(model, false, {});
    // The port is known only once the server listens, and the phone below needs it to connect.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->server().listening && model->server().port; }, 10000));

    SerialQueue client("test.menu-bar.client");
    Device phone(client, *model->server().port, "menu-phone");
    ASSERT_TRUE(phone.hello());
    phone.authCode();
    ASSERT_TRUE(phone.expect<AuthWait>("auth_wait"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.rows().size() == 1; }, 10000));
    // A copy, because the click on "Allow" removes this row from the panel while its id is still
    // needed.
    const MenuBarPanel::Row row = panel.rows()[0];
    EXPECT_EQ(row.kind, MenuBarPanel::Row::Kind::approval);
    // The phone works out the code from its own keys, so equality means that both ends agree and a
    // person could compare the two screens.
    EXPECT_EQ(row.code, QString::fromStdString(phone.keys.formattedSAS()));
    saveBoth(panel, QStringLiteral("live-approval"));

    QTest::mouseClick(panel.allowButton(row.id), Qt::LeftButton);
    // Gone straight after the click, before the phone has heard anything.
    EXPECT_EQ(panel.allowButton(row.id), nullptr);
    ASSERT_TRUE(phone.expect<AuthOK>("auth_ok"));
    // The session carries the id of the request it came from, so the same number now finds the
    // disconnect button. The device row has to wait for the server's next snapshot, unlike the
    // removal of the request.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.disconnectButton(row.id) != nullptr; }, 10000));
    EXPECT_EQ(panel.rows().size(), 1u);
    EXPECT_EQ(panel.rows()[0].subtitle, QStringLiteral("Connected"));
    EXPECT_EQ(panel.rows()[0].name, QStringLiteral("Test Phone"));

    QTest::mouseClick(panel.disconnectButton(row.id), Qt::LeftButton);
    EXPECT_TRUE(phone.closes());
    // The row leaves once the server reports the session ended, and with no request pending either
    // the list itself disappears.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.rows().empty() && !panel.showsDeviceList(); }, 10000));

    std::promise<void> stopped;
    // Stopping finishes through a callback. The future is polled and not waited on, because
    // blocking this thread would also halt the event loop.
    services->server()->stop([&] { stopped.set_value(); });
    auto done = stopped.get_future();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.wait_for(0s) == std::future_status::ready; }, 10000));
}

// A phone streams a replayed picture from a real host on loopback, acknowledging every frame as an
// app does: the stream's figures reach the model while it runs (the rate only through the host's
// republishing, as no event of the stream announces it), its row reads "Streaming · N fps", and
// "Connected" again once the phone stops. Sound shows while the shared capture plays to it.
TEST(MenuBarPanel, StreamingShowsThroughARealServer) {
    TempDir dir;
    QImage picture(640, 400, QImage::Format_RGB32);
    picture.fill(QColor(40, 90, 160));
    ASSERT_TRUE(picture.save(QString::fromStdString(dir.file("pattern.png"))));
    auto mainQueue = std::make_shared<QtMainQueue>();
    auto platform = std::make_shared<TestPlatform>();
    // The display has the same shape as the picture, 1280 by 800 against 640 by 400, so the
    // picture can fill it without bars or cropping.
    platform->displays = {{1, "Main", Rect(0, 0, 1280, 800), 1280, 800, true, false, false, {}}};
    auto services = isolatedServices(dir.path(), mainQueue, platform, [&](AppConfig& config) {
        config.testPattern = dir.file("pattern.png");
        config.testAudio = true;
    });
    auto model = AppModel::make(mainQueue, platform);
    model->attach(services);
    const Bytes token(32, 0x21);
    // The phone is made known before the server starts, so it can sign in with its token and no
    // approval is asked for. The same bytes are sent below.
    services->trust()->add(TrustedDevice{"stream-phone", "Known", "ios", "iPhone", {}, {}, "qr"}, token);
    services->start();
    MenuBarPanel panel(model, false, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->server().listening && model->server().port; }, 10000));

    SerialQueue client("test.menu-bar.stream");
    Device phone(client, *model->server().port, "stream-phone");
    ASSERT_TRUE(phone.hello());
    phone.authToken(token);
    ASSERT_TRUE(phone.expect<AuthOK>("auth_ok"));
    // Gives a session only when exactly one is signed in; none or several both count as not there
    // yet, and the waits go on.
    auto session = [&]() -> std::optional<SessionSnapshot> {
        auto signedIn = model->server().authenticated();
        if (signedIn.size() != 1) return std::nullopt;
        return signedIn.front();
    };
    // Takes what has come and acknowledges each frame, so that the host keeps sending.
    int frames = 0;
    auto acknowledge = [&] {
        // The count is checked before each take, so this drains what has arrived and returns.
        // Events other than video are dropped here, which is why later answers are judged by the
        // model's state and not by messages.
        while (phone.events->count() > 0) {
            auto e = phone.events->next();
            if (e.kind != NorvaleConnection::Event::Kind::video) continue;
            ++frames;
            phone.send("{\"t\":\"ack\",\"seq\":" + std::to_string(e.videoHeader.seq) + "}");
        }
    };
    auto subtitle = [&] { return panel.rows().size() == 1 ? panel.rows()[0].subtitle : QString(); };

    phone.send(R"({"t":"stream","quality":"high","fps":30,"maxW":640})");
    const bool measured = QTest::qWaitFor(
        [&] {
            // Called on every poll of the wait: the host needs the acknowledgements to keep
            // sending, and without a run of frames there would be no rate to measure.
            acknowledge();
            auto s = session();
            return s && s->streaming && s->fps > 0;
        },
        15000);
    ASSERT_TRUE(measured) << frames << " frames arrived";
    // Kept as a copy, so the checks below speak of one moment even if the model moves on.
    const SessionSnapshot streaming = *session();
    // Asking for a width of at most 640 halves the display's 1280, and the height follows from 800
    // to 400. The quality requested as "high" goes by the name "Sharp" here.
    EXPECT_EQ(streaming.resolution, "640\u00D7400");
    EXPECT_EQ(streaming.quality, "Sharp");
    EXPECT_GT(streaming.jpegQuality, 0);
    EXPECT_EQ(streaming.displayName, "Main");
    EXPECT_FALSE(streaming.audio);
    // Rounded in the same way as the row's text, so a measured 29.6 would be expected as 30.
    EXPECT_EQ(subtitle(), QStringLiteral("Streaming \u00B7 %1 fps").arg(std::llround(streaming.fps)));
    saveBoth(panel, QStringLiteral("live-streaming"));
    // The main window's pages with the same live figures, for a person to compare with the panel
    // (held still: the live model moves on every second).
    auto still = makeModel();
    // A second model takes over the figures once and has no server behind it, so every page in
    // both appearances shows the same numbers.
    still->apply(model->server());
    still->setDevices(model->devices());
    for (auto item : {AppModel::SidebarItem::overview, AppModel::SidebarItem::devices, AppModel::SidebarItem::streaming}) {
        still->setSelection(item);
        MainWindowView window(still);
        for (Appearance a : {Appearance::light, Appearance::dark})
            saveImage(RenderHarness::render(window, {940, 1000}, 2, a),
                      QStringLiteral("main-window-live-%1-%2").arg(MainWindowView::title(item).toLower(), appearanceName(a)));
    }

    phone.send(R"({"t":"audio"})");
    // Frames are still acknowledged while waiting for sound, since the picture goes on streaming
    // beside it. Sound starts and stops on its own, without ending the stream.
    EXPECT_TRUE(QTest::qWaitFor([&] { acknowledge(); return session() && session()->audio; }, 10000));
    phone.send(R"({"t":"audio_stop"})");
    EXPECT_TRUE(QTest::qWaitFor([&] { acknowledge(); return session() && !session()->audio; }, 10000));

    phone.send(R"({"t":"stream_stop"})");
    EXPECT_TRUE(QTest::qWaitFor([&] { acknowledge(); return session() && !session()->streaming; }, 10000));
    // The session outlives its stream: the row remains and only its text goes back.
    EXPECT_EQ(subtitle(), QStringLiteral("Connected"));

    EXPECT_TRUE(stopHost(*services));
}
