// The application's alerts: the update check's answers, the link nothing opened and their looks in
// both appearances; texts from the network shown as literal text, no link in them followed, and every
// alert inside its screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QUrl>

#include "UiTest.hpp"
#include "app/UpdateChecker.hpp"
#include "ui/components/AlertDialog.hpp"
#include "ui/components/Button.hpp"
#include "ui/components/PlainTextView.hpp"
#include "ui/shell/QtUpdateAlerts.hpp"
#include "ui/components/ShellActions.hpp"

using namespace norvale;
using namespace norvale::test;

namespace {

// Counts every link Qt is asked to open, whatever its scheme.
class LinkCatcher : public QObject {
    Q_OBJECT
public:
    // Qt calls the handler by its slot name, "open", so the class needs Q_OBJECT and the slot must
    // keep that name and take a QUrl. Just the five schemes listed here are caught; a link with
    // another scheme would not land in `opened`.
    LinkCatcher() {
        for (const char* scheme : {"file", "http", "https", "help", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    // URL handlers belong to the whole process, so they have to go before this object does, or a
    // later test could call into a destroyed catcher. The list must match the one in the
    // constructor.
    ~LinkCatcher() override {
        for (const char* scheme : {"file", "http", "https", "help", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened << url; }
};

// Goes through the application's top-level windows rather than asking whoever opened the alert, so
// a second alert stacked by mistake is found too. An alert that is closed but not yet deleted is
// hidden and does not count. The pointers are not owned and go stale once the deferred deletion
// runs.
std::vector<AlertDialog*> openAlerts() {
    std::vector<AlertDialog*> alerts;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* alert = dynamic_cast<AlertDialog*>(w); alert && alert->isVisible()) alerts.push_back(alert);
    return alerts;
}

// The one alert on show; the test fails without exactly one.
AlertDialog* theAlert() {
    // EXPECT records the failure but lets the test go on, and the result is then null, so callers
    // check the pointer before they use it.
    const auto alerts = openAlerts();
    EXPECT_EQ(alerts.size(), 1u);
    return alerts.size() == 1 ? alerts.front() : nullptr;
}

// Clicks and double-clicks over every part of a text: whatever it holds, nothing opens.
void clickAllOver(PlainTextView* view) {
    // A scrolling text view gets its mouse events through its viewport; clicks sent to the view
    // itself would miss the text.
    QWidget* surface = view->viewport();
    // The grid starts 2 pixels in and is 6 pixels high by 12 wide, fine enough to meet every line
    // of text: a viewport 30 pixels high is clicked at y = 2, 8, 14, 20 and 26.
    for (int y = 2; y < surface->height(); y += 6)
        for (int x = 2; x < surface->width(); x += 12) {
            QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(x, y));
            QTest::mouseDClick(surface, Qt::LeftButton, {}, QPoint(x, y));
        }
    // Clicks say nothing about links reached by Tab and Return, so the flags are checked for the
    // keyboard as well.
    EXPECT_FALSE(view->textInteractionFlags() & (Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard));
}

// The two size checks come first so that a failure tells a too large alert from one that is merely
// misplaced; contains() then covers the position.
void expectInsideScreen(const AlertDialog& alert) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(alert.height(), area.height());
    EXPECT_LE(alert.width(), area.width());
    EXPECT_TRUE(area.contains(alert.geometry())) << alert.geometry().y() << " " << alert.geometry().height();
    // A button's own geometry is relative to its direct parent, which need not be the alert, so
    // its corner is mapped to the alert's coordinates before the comparison.
    for (const Button* button : alert.buttons())
        EXPECT_TRUE(alert.rect().contains(QRect(button->mapTo(&alert, QPoint()), button->size())));
}

// If this were read as markup, the picture would stretch the alert and both links would be live.
// The second link's text is itself an address, which also catches a view that turns bare addresses
// into links.
const std::string kHostileNotes =
    "<h1>Big news</h1><b>bold</b> <img src=\"file:///etc/passwd\" width=\"900\" height=\"900\">"
    "<a href=\"file:///etc/passwd\">Read more</a> <a href=\"https://evil.example/\">https://evil.example/</a>";

}  // namespace

TEST(UpdateAlerts, ReleaseNotesAreLiteralTextAndNoLinkInThemOpens) {
    LinkCatcher links;
    AppRelease release{"ombrelune", "1.3.0", std::nullopt, kHostileNotes, "https://norvale.app/d", std::nullopt};
    // Two levels tell three outcomes apart: outer empty, the callback has not run; outer set but
    // inner empty, the alert ended without a choice; both set, the index of the chosen button.
    std::optional<std::optional<size_t>> chosen;
    // The QtUpdateAlerts object is a temporary, gone at the end of this statement, so the alert
    // and its callback have to work without it.
    QtUpdateAlerts().show(UpdateChecker::availableAlert(release, "1.2.0"), [&](auto c) { chosen = c; });
    AlertDialog* alert = theAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->titleView()->text(), QStringLiteral("Ombrelune 1.3.0 is available"));
    // The markup must come through character for character. The check stops after the version
    // sentence and leaves open what follows it.
    EXPECT_TRUE(alert->textView()->text().startsWith(QString::fromStdString(kHostileNotes) + QStringLiteral("\n\nYou have 1.2.0.")));
    for (Appearance a : {Appearance::light, Appearance::dark}) {
        const QImage image = RenderHarness::render(*alert, alert->size(), 2, a);
        saveImage(image, "alert-update-markup-notes-" + appearanceName(a));
        // Near the lower left corner there is neither text nor button, so the pixel shows the bare
        // background of the appearance just rendered.
        EXPECT_EQ(RenderHarness::pixelAt(image, {3, alert->height() - 3.0}), Theme::color(ThemeColor::bg, a));
    }
    // Shown whole: neither text scrolls, and no picture of 900 × 900 made the alert grow.
    EXPECT_EQ(alert->titleView()->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(alert->textView()->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(alert->width(), AlertDialog::fixedWidth);
    expectInsideScreen(*alert);

    for (PlainTextView* view : {alert->titleView(), alert->textView()}) clickAllOver(view);
    // An opening that a click had merely queued would arrive here, before the list is checked.
    QCoreApplication::processEvents();
    // The message after << is evaluated only on failure, so front() is not called on an empty
    // list.
    EXPECT_TRUE(links.opened.isEmpty()) << links.opened.front().toString().toStdString();
    EXPECT_FALSE(chosen) << "the clicks on the text chose nothing";

    // The buttons in their order, "Download" first: Return chooses it.
    ASSERT_EQ(alert->buttons().size(), 2u);
    EXPECT_EQ(alert->buttons()[0]->text(), QStringLiteral("Download"));
    QTest::keyClick(alert, Qt::Key_Return);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, 0u);
    // processEvents() leaves deferred deletions alone, and no event loop runs in the test, so they
    // are delivered by hand. Without this the closed alert could live on into the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(openAlerts().empty());
}

TEST(UpdateAlerts, EveryAlertFollowsTheThemeAndShowsItsWholeTitle) {
    struct Case {
        const char* name;
        UpdateAlert alert;
    };
    AppRelease release{"ombrelune", "1.3.0", std::nullopt, "Faster pairing.\nCalmer glow.", "https://norvale.app/d",
                       std::nullopt};
    const Case cases[] = {
        {"available", UpdateChecker::availableAlert(release, "1.2.0")},
        {"up-to-date", UpdateChecker::upToDateAlert("1.2.0")},
        {"failed", UpdateChecker::failureAlert("norvale.app")},
    };
    // Each round must end its own alert, since theAlert() fails as soon as two are visible.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::optional<size_t>> chosen;
        QtUpdateAlerts().show(c.alert, [&](auto choice) { chosen = choice; });
        AlertDialog* alert = theAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->windowTitle(), QStringLiteral("Ombrelune"));
        EXPECT_EQ(alert->titleView()->text(), QString::fromStdString(c.alert.messageText));
        EXPECT_EQ(alert->titleView()->verticalScrollBar()->maximum(), 0);
        EXPECT_EQ(alert->textView()->verticalScrollBar()->maximum(), 0);
        for (Appearance a : {Appearance::light, Appearance::dark}) {
            const QImage image = RenderHarness::render(*alert, alert->size(), 2, a);
            saveImage(image, QStringLiteral("alert-update-%1-%2").arg(QLatin1String(c.name), appearanceName(a)));
            EXPECT_EQ(RenderHarness::pixelAt(image, {3, 3}), Theme::color(ThemeColor::bg, a));
        }
        // Escape ends the alert without a choice, so nothing is opened.
        QTest::keyClick(alert, Qt::Key_Escape);
        // The outer optional shows that the callback ran at all; it has to be checked before the
        // next line looks inside it.
        ASSERT_TRUE(chosen);
        EXPECT_FALSE(*chosen);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A right-to-left override in the back end's version or notes reorders nothing on screen: the alert
// draws the same pixels as for the texts without it, and right-to-left words stay in their place.
TEST(UpdateAlerts, DirectionControlsFromTheBackEndReorderNothing) {
    // Copies of what an alert showed, so that two can be compared after both are deleted.
    struct Shown {
        QString title, text;
        QImage light, dark;
    };
    // Opens, records and deletes one alert. ASSERT macros need a function returning void, so a
    // missing alert gives back an empty Shown instead, with the failure already recorded by
    // theAlert().
    const auto show = [](const std::string& version, const std::string& notes, const QString& saveAs = {}) {
        AppRelease release{"ombrelune", version, std::nullopt, notes, "https://norvale.app/d", std::nullopt};
        QtUpdateAlerts().show(UpdateChecker::availableAlert(release, "1.2.0"), {});
        Shown shown;
        AlertDialog* alert = theAlert();
        if (!alert) return shown;
        shown.title = alert->titleView()->text();
        shown.text = alert->textView()->text();
        shown.light = RenderHarness::render(*alert, alert->size(), 2, Appearance::light);
        shown.dark = RenderHarness::render(*alert, alert->size(), 2, Appearance::dark);
        if (!saveAs.isEmpty()) {
            saveImage(shown.light, saveAs + QStringLiteral("-light"));
            saveImage(shown.dark, saveAs + QStringLiteral("-dark"));
        }
        alert->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return shown;
    };
    // One control in the version and five in the notes, two of them never closed: the override
    // after 1.3.0 would otherwise run on into the rest of the title, and the isolate before
    // "three" to the end of its line.
    const Shown overridden = show("1.3.0\u202E", "\u202ERLO-txt.exe\u202C\nNew: \u202Dtwo\u202C \u2067three",
                                  QStringLiteral("alert-update-override-notes"));
    const Shown plain = show("1.3.0", "RLO-txt.exe\nNew: two three");
    EXPECT_EQ(overridden.title, QStringLiteral("Ombrelune 1.3.0 is available"));
    EXPECT_TRUE(overridden.text.startsWith(QStringLiteral("RLO-txt.exe\nNew: two three\n\nYou have 1.2.0.")))
        << overridden.text.toStdString();
    // Equal strings could still be laid out differently, so the pixels are compared too. Two null
    // images would also be equal, but then theAlert() has already failed the test.
    EXPECT_TRUE(overridden.light == plain.light) << "the override changed what the alert draws";
    EXPECT_TRUE(overridden.dark == plain.dark);

    // Right-to-left words come as isolated runs, each paragraph by itself: the version cannot carry
    // " is available" into its run, nor a notes line its neighbours.
    const QString fsi(QChar(0x2068)), pdi(QChar(0x2069));
    // The version ends in a digit, which right-to-left text before it can pull out of place along
    // with what follows. In the notes the second line alone gets the isolate marks, since "Fixes:"
    // has no right-to-left letters; the override before "ok" is dropped while the word stays.
    const Shown hebrew = show("\u05D1\u05D8\u05D0 2", "Fixes:\n\u05E9\u05DC\u05D5\u05DD 2 \u202Eok",
                              QStringLiteral("alert-update-rtl-notes"));
    EXPECT_EQ(hebrew.title, QStringLiteral("Ombrelune ") + fsi + QString::fromUtf8("\u05D1\u05D8\u05D0 2") + pdi +
                                QStringLiteral(" is available"));
    EXPECT_TRUE(hebrew.text.startsWith(QStringLiteral("Fixes:\n") + fsi +
                                       QString::fromUtf8("\u05E9\u05DC\u05D5\u05DD 2 ok") + pdi +
                                       QStringLiteral("\n\nYou have")))
        << hebrew.text.toStdString();
}

// However long the text, the alert stays on its screen with its buttons; the text scrolls.
TEST(UpdateAlerts, ATextTallerThanTheScreenScrollsInsideIt) {
    AlertDialog::Content content;
    content.title = QStringLiteral("Ombrelune 1.3.0 is available");
    // Enough to overflow any usual screen: at 15 pixels a line, 300 lines need 4500.
    for (int i = 0; i < 300; ++i) content.text += QStringLiteral("A line of release notes.\n");
    content.buttons = {QStringLiteral("Download"), QStringLiteral("Later")};
    AlertDialog* alert = AlertDialog::open(content, nullptr, {});
    // Lets pending layout and move events settle, so that the geometry measured next is the final
    // one.
    QCoreApplication::processEvents();
    expectInsideScreen(*alert);
    // A maximum above zero means that part of the text lies outside the view and can be scrolled
    // to; the other tests expect exactly zero.
    EXPECT_GT(alert->textView()->verticalScrollBar()->maximum(), 0);
    alert->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Both reports come while the first alert is still open, and theAlert() accepts just one. The
// address must stand alone at the end, after a blank line, exactly as reported.
TEST(UnopenedLink, TheAlertGivesTheAddressAndARepeatDoesNotStackAnother) {
    const std::string url = "help:gnome-help/net-firewall-on-off";
    reportUnopenedLink(url);
    reportUnopenedLink(url);
    AlertDialog* alert = theAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->titleView()->text(), QString::fromUtf8("Couldn’t open this address"));
    EXPECT_TRUE(alert->textView()->text().endsWith(QStringLiteral("\n\n") + QString::fromStdString(url)));
    for (Appearance a : {Appearance::light, Appearance::dark})
        saveImage(RenderHarness::render(*alert, alert->size(), 2, a), "alert-unopened-link-" + appearanceName(a));
    expectInsideScreen(*alert);
    // Emitting the signal runs what is connected to the button without a mouse event, so the
    // outcome does not depend on where the button lies.
    emit alert->buttons().front()->clicked();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(openAlerts().empty());
}

#include "AlertDialogTest.moc"
