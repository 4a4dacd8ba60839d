// The support form: its send rule, the request it builds, a real send through the support client to
// a loopback HTTP server (reference, failures, the remembered address), its keyboard and its images.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextDocument>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "ModelFixture.hpp"
#include "UiTest.hpp"
#include "app/SupportClient.hpp"
#include "linux/curl/CurlHttpSession.hpp"
#include "services/HostSettings.hpp"
#include "support/LoopbackHttpServer.hpp"
#include "support/TestServers.hpp"
#include "trust/UserDefaultsBackend.hpp"
#include "ui/components/Button.hpp"
#include "ui/shell/QtMainQueue.hpp"
#include "ui/shell/WindowCoordinator.hpp"
#include "ui/support/SupportView.hpp"
#include "ui/components/ShellActions.hpp"

using namespace norvale;
using namespace norvale::test;
using Field = SupportView::Field;

namespace {

const QString kUnavailable =
    QString::fromUtf8("Support couldn’t take your message just now. Please try again in a little while.");
const QString kOffline =
    QString::fromUtf8("Ombrelune couldn’t reach the support server. Check your internet connection and try again.");

// Each test gets user settings of its own, so the form never reads or writes the user's.
class SupportViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = std::getenv("XDG_CONFIG_HOME") ? std::optional<std::string>(std::getenv("XDG_CONFIG_HOME"))
                                                   : std::nullopt;
        ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
    }
    void TearDown() override {
        if (previous_) ::setenv("XDG_CONFIG_HOME", previous_->c_str(), 1);
        else ::unsetenv("XDG_CONFIG_HOME");
    }
    static HostSettings userSettings() { return HostSettings(std::make_shared<UserDefaultsBackend>()); }
    std::shared_ptr<SupportClient> client(const std::string& base) {
        return std::make_shared<SupportClient>(session_, std::make_shared<QtMainQueue>(), base);
    }

    TempDir config_;
    std::optional<std::string> previous_;
    std::shared_ptr<CurlHttpSession> session_ = CurlHttpSession::make();
};

// A sender that keeps the request and its reply until the test answers.
class HeldSender final : public SupportSending {
public:
    void send(const SupportRequest& request, std::function<void(SupportResult)> done) override {
        requests.push_back(request);
        pending = std::move(done);
    }
    std::vector<SupportRequest> requests;
    std::function<void(SupportResult)> pending;
};

// Shown and active, so its keyboard shortcuts answer.
void showActive(SupportView& view) {
    view.show();
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
}

void fill(SupportView& view, const QString& email, const QString& message) {
    view.emailField()->setText(email);
    view.messageEditor()->setPlainText(message);
}

QImage render(SupportView& view, Appearance a) {
    return RenderHarness::render(view, view.sizeHint(), 2, a);
}

}  // namespace

TEST(SupportViewRules, SendNeedsAValidAddressAndThreePerceivedCharacters) {
    struct Case { const char* why; std::string email; std::string message; bool sending; bool enabled; };
    for (const auto& c : std::vector<Case>{
             {"three letters", "ana@example.org", "abc", false, true},
             {"two letters", "ana@example.org", "ab", false, false},
             {"blanks and line breaks", "ana@example.org", " \n\t \n", false, false},
             {"emoji with skin tone and a letter: two", "ana@example.org", "👍🏽a", false, false},
             {"emoji with skin tone and two letters: three", "ana@example.org", "👍🏽ab", false, true},
             {"family emoji counts once", "ana@example.org", "👨‍👩‍👧x", false, false},
             {"combining mark stays with its letter: two", "ana@example.org", "e\u0301x", false, false},
             {"combining mark and two more: three", "ana@example.org", "e\u0301xy", false, true},
             {"no address", "", "Hello there", false, false},
             {"not an address", "ana@example", "Hello there", false, false},
             {"already sending", "ana@example.org", "Hello there", true, false},
         }) {
        SupportRequest r;
        r.email = c.email;
        r.message = c.message;
        EXPECT_EQ(SupportView::canSend(r, c.sending), c.enabled) << c.why;
    }
}

TEST_F(SupportViewTest, BuildsTheRequestFromTrimmedInput) {
    auto sender = std::make_shared<HeldSender>();
    SupportView view(sender, {});
    fill(view, QStringLiteral("  ana@example.org \n"), QStringLiteral("\n It froze.  "));
    view.subjectField()->setText(QStringLiteral("   "));
    view.topicPicker()->setCurrentIndex(2);
    EXPECT_TRUE(view.sendButton()->isEnabled());

    SupportRequest r = view.request();
    EXPECT_EQ(r.email, "ana@example.org");
    EXPECT_EQ(r.message, "It froze.");
    EXPECT_EQ(r.kind, SupportRequest::Kind::idea);
    EXPECT_FALSE(r.subject);
    ASSERT_TRUE(r.diagnostics);
    EXPECT_EQ(r.product, "ombrelune");

    view.subjectField()->setText(QStringLiteral(" Freeze "));
    view.detailsBox()->setChecked(false);
    r = view.request();
    EXPECT_EQ(r.subject, "Freeze");
    EXPECT_FALSE(r.diagnostics);
    const auto body = nlohmann::json::parse(r.jsonBody());
    EXPECT_FALSE(body.contains("diagnostics"));
}

TEST_F(SupportViewTest, PlaceholderFollowsTheTopicUntilTyping) {
    SupportView view(std::make_shared<HeldSender>(), {});
    EXPECT_TRUE(view.showsPlaceholder());
    for (auto kind : {SupportRequest::Kind::question, SupportRequest::Kind::idea, SupportRequest::Kind::problem})
        EXPECT_FALSE(SupportView::placeholder(kind).isEmpty());
    view.topicPicker()->setCurrentIndex(1);
    saveImage(render(view, Appearance::light), "support-question-light");
    view.messageEditor()->setPlainText(QStringLiteral("x"));
    EXPECT_FALSE(view.showsPlaceholder());
}

// A send is under way: the button says so, stays disabled, and neither it nor Ctrl+Return starts a
// second one. The reply then lands as the confirmation.
TEST_F(SupportViewTest, OneSendAtATime) {
    auto sender = std::make_shared<HeldSender>();
    int closed = 0;
    SupportView view(sender, [&] { ++closed; });
    showActive(view);
    fill(view, QStringLiteral("ana@example.org"), QStringLiteral("Hello"));

    QTest::keyClick(view.messageEditor(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_EQ(sender->requests.size(), 1u);
    EXPECT_TRUE(view.isSending());
    EXPECT_EQ(view.sendButton()->text(), QString::fromUtf8("Sending…"));
    EXPECT_TRUE(view.sendButton()->isBusy());
    EXPECT_FALSE(view.sendButton()->isEnabled());
    for (Appearance a : {Appearance::light, Appearance::dark})
        saveImage(render(view, a), "support-sending-" + appearanceName(a));

    // Edits after the start change nothing that is under way.
    view.messageEditor()->setPlainText(QStringLiteral("Something else"));
    QTest::keyClick(view.messageEditor(), Qt::Key_Return, Qt::ControlModifier);
    view.send();
    EXPECT_EQ(sender->requests.size(), 1u);
    EXPECT_EQ(sender->requests[0].message, "Hello");

    sender->pending(std::string("T-77"));
    EXPECT_FALSE(view.isSending());
    EXPECT_EQ(view.sentTicketID(), QStringLiteral("T-77"));
    EXPECT_EQ(view.sendButton()->text(), QStringLiteral("Send"));

    // Return on the confirmation is "Done": the window closes, the form is empty again.
    QTest::keyClick(view.doneButton(), Qt::Key_Return);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(view.sentTicketID());
    EXPECT_TRUE(view.messageEditor()->toPlainText().isEmpty());
}

TEST_F(SupportViewTest, CtrlReturnDoesNothingWhileSendIsDisabled) {
    auto sender = std::make_shared<HeldSender>();
    SupportView view(sender, {});
    showActive(view);
    fill(view, QStringLiteral("ana@example.org"), QStringLiteral("Hi"));
    QTest::keyClick(view.messageEditor(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(sender->requests.empty());
    EXPECT_FALSE(view.sendButton()->isEnabled());
}

TEST_F(SupportViewTest, EscapeCancelsAndKeepsTheInput) {
    int closed = 0;
    SupportView view(std::make_shared<HeldSender>(), [&] { ++closed; });
    showActive(view);
    fill(view, QStringLiteral("ana@example.org"), QStringLiteral("Hello"));
    QTest::keyClick(view.emailField(), Qt::Key_Escape);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(view.messageEditor()->toPlainText(), QStringLiteral("Hello"));
}

TEST_F(SupportViewTest, FocusStartsWhereTypingGoesNext) {
    struct Case { const char* why; std::optional<std::string> remembered; Field focus; QString shown; };
    for (const auto& c : std::vector<Case>{
             {"nothing remembered", std::nullopt, Field::email, QString()},
             {"a valid address", "ana@example.org", Field::message, QStringLiteral("ana@example.org")},
             {"an invalid address", "ana@", Field::email, QStringLiteral("ana@")},
         }) {
        if (c.remembered) userSettings().setSupportEmail(*c.remembered);
        SupportView view(std::make_shared<HeldSender>(), {});
        view.show();
        EXPECT_EQ(view.emailField()->text(), c.shown) << c.why;
        EXPECT_EQ(view.focusedField(), c.focus) << c.why;
    }
}

// The form against the real client and a loopback back end: the reference comes back and shows, the
// address is remembered trimmed and fills the next form, and "Done" leaves an empty form behind.
TEST_F(SupportViewTest, SendsThroughTheClientAndRemembersTheAddress) {
    LoopbackHttpServer server([](const auto&) { return LoopbackHttpServer::Response{201, R"({"ticketId":"NV-<1042>"})"}; });
    int closed = 0;
    SupportView view(client(server.baseURL()), [&] { ++closed; });
    view.show();
    EXPECT_EQ(view.focusedField(), Field::email);
    fill(view, QStringLiteral("  ana@example.org "), QStringLiteral("It froze when I rotated the tablet."));
    view.subjectField()->setText(QStringLiteral("Freeze"));
    emit view.sendButton()->clicked();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.sentTicketID().has_value(); }, 30000));

    ASSERT_EQ(server.requests().size(), 1u);
    const auto body = nlohmann::json::parse(server.requests()[0].body);
    EXPECT_EQ(server.requests()[0].target, "/api/support");
    EXPECT_EQ(body["email"], "ana@example.org");
    EXPECT_EQ(body["subject"], "Freeze");
    EXPECT_TRUE(body.contains("diagnostics"));
    EXPECT_EQ(*view.sentTicketID(), QStringLiteral("NV-<1042>"));
    // The reference is the back end's text: shown as sent, never read as markup.
    EXPECT_EQ(view.confirmationText(),
              QString::fromUtf8("Your reference is <b>NV-&lt;1042&gt;</b>. We’ll reply to <b>ana@example.org</b>."));
    EXPECT_EQ(userSettings().supportEmail(), "ana@example.org");
    for (Appearance a : {Appearance::light, Appearance::dark})
        saveImage(render(view, a), "support-sent-" + appearanceName(a));

    emit view.copyButton()->clicked();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("NV-<1042>"));

    view.detailsBox()->setChecked(false);
    emit view.doneButton()->clicked();
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(view.sentTicketID());
    EXPECT_TRUE(view.messageEditor()->toPlainText().isEmpty());
    EXPECT_TRUE(view.subjectField()->text().isEmpty());
    EXPECT_EQ(view.topicPicker()->currentIndex(), 0);
    EXPECT_FALSE(view.detailsBox()->isChecked());
    EXPECT_EQ(view.request().email, "ana@example.org");

    // The next form, in a later window, starts with the remembered address and the focus on the message.
    SupportView next(client(server.baseURL()), {});
    next.show();
    EXPECT_EQ(next.emailField()->text(), QStringLiteral("ana@example.org"));
    EXPECT_EQ(next.focusedField(), Field::message);
}

// The back end's reference reads as it was sent, whatever it holds: markup as text, no direction
// control reordering the sentence around it, on one line.
TEST_F(SupportViewTest, TheReferenceCannotReorderTheSentence) {
    const QString fsi(QChar(0x2068)), pdi(QChar(0x2069));
    struct Case {
        std::string ticket;
        QString shown;
    };
    for (const Case& c : std::vector<Case>{
             {"\u202ERLO-txt.exe\u202C", QStringLiteral("RLO-txt.exe")},
             {"<img src=\"/proc/self/fd/0\">", QStringLiteral("<img src=\"/proc/self/fd/0\">")},
             {"NV-\u05D0\u05D1 12", fsi + QString::fromUtf8("NV-\u05D0\u05D1 12") + pdi},
             {"NV-1\n2", QStringLiteral("NV-1 2")},
         }) {
        auto sender = std::make_shared<HeldSender>();
        SupportView view(sender, {});
        view.show();
        fill(view, QStringLiteral("ana@example.org"), QStringLiteral("Hello"));
        view.send();
        ASSERT_TRUE(sender->pending);
        sender->pending(c.ticket);
        QTextDocument shown;
        shown.setHtml(view.confirmationText());
        EXPECT_EQ(shown.toPlainText(), QStringLiteral("Your reference is ") + c.shown +
                                           QString::fromUtf8(". We’ll reply to ana@example.org."));
        if (c.ticket.starts_with("NV-\u05D0"))
            for (Appearance a : {Appearance::light, Appearance::dark})
                saveImage(render(view, a), "support-sent-rtl-reference-" + appearanceName(a));
        // Copied as it came.
        emit view.copyButton()->clicked();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(c.ticket));
    }
}

TEST_F(SupportViewTest, FailuresShowTheirTextAndKeepTheInput) {
    struct Case { const char* why; int status; std::string body; QString shown; };
    const std::vector<Case> cases{
        {"refusal with words", 400, R"({"message":"Please describe <b>what</b> happened."})",
         QStringLiteral("Please describe <b>what</b> happened.")},
        {"too many", 429, R"({"message":"Slow down a little."})", QStringLiteral("Slow down a little.")},
        {"server error", 500, R"({"message":"boom"})", kUnavailable},
        {"no answer", 200, "<html></html>", kUnavailable},
        // The back end's words take a few lines under the fields, never the fields' room.
        {"a refusal of 950 KB", 400, R"({"message":")" + std::string(950'000, 'x') + "\"}",
         QString(int(SupportClient::shownMessageChars), u'x') + QString::fromUtf8("…")},
        {"a refusal in many lines", 400, R"({"message":"One.\n\n\n\n\n\n\n\n\n\nTwo.\r\nThree."})",
         QStringLiteral("One.") + QString(10, u' ') + QStringLiteral("Two.  Three.")},
    };
    size_t next = 0;
    LoopbackHttpServer server([&](const auto&) { return LoopbackHttpServer::Response{cases[next].status, cases[next].body}; });
    SupportView view(client(server.baseURL()), {});
    view.show();
    fill(view, QStringLiteral("ana@example.org"), QStringLiteral("Hello there"));
    for (; next < cases.size(); ++next) {
        emit view.sendButton()->clicked();
        EXPECT_FALSE(view.error()) << "the next send clears the line first";
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isSending(); }, 30000));
        EXPECT_EQ(view.error().value_or(QString()).left(1000), cases[next].shown) << cases[next].why;
        EXPECT_FALSE(view.sentTicketID());
        EXPECT_EQ(view.messageEditor()->toPlainText(), QStringLiteral("Hello there"));
        EXPECT_TRUE(view.sendButton()->isEnabled());
        if (next == 0 || next == 4)
            for (Appearance a : {Appearance::light, Appearance::dark})
                saveImage(render(view, a), (next == 0 ? "support-error-" : "support-error-long-") + appearanceName(a));
        // At its fitting height the form keeps its fields whole, the message box its 150 pt, and
        // the error line (two lines at most) adds its own height below them.
        render(view, Appearance::light);
        for (QWidget* field : std::initializer_list<QWidget*>{view.emailField(), view.subjectField(), view.messageEditor()}) {
            QWidget* box = field->parentWidget()->parentWidget();  // the title and the framed field
            EXPECT_GE(box->height(), box->minimumSizeHint().height()) << cases[next].why;
        }
        EXPECT_EQ(view.messageEditor()->parentWidget()->height(), 150) << cases[next].why;
        EXPECT_EQ(view.sendButton()->mapTo(&view, QPoint(0, view.sendButton()->height())).y(), view.height() - 24)
            << cases[next].why;
        EXPECT_LE(view.layout()->minimumSize().width(), 500) << cases[next].why;
    }
    EXPECT_EQ(userSettings().supportEmail(), "") << "a failed send remembers nothing";

    // Nobody listening: the offline text.
    int port = 0;
    {
        LoopbackHttpServer gone([](const auto&) { return LoopbackHttpServer::Response{}; });
        port = QUrl(QString::fromStdString(gone.baseURL())).port();
    }
    SupportView offline(client("http://127.0.0.1:" + std::to_string(port)), {});
    offline.show();
    fill(offline, QStringLiteral("ana@example.org"), QStringLiteral("Hello there"));
    offline.send();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !offline.isSending(); }, 30000));
    EXPECT_EQ(offline.error(), kOffline);
}

TEST_F(SupportViewTest, CancelClosesAndTheUpdateLinkAsksForACheck) {
    int closed = 0, checks = 0;
    setUpdateCheckHandler([&] { ++checks; });
    SupportView view(std::make_shared<HeldSender>(), [&] { ++closed; });
    fill(view, QStringLiteral("ana@example.org"), QStringLiteral("Hello"));
    emit view.updateLink()->clicked();
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(view.messageEditor()->toPlainText(), QStringLiteral("Hello"));
    emit view.cancelButton()->clicked();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(view.messageEditor()->toPlainText(), QStringLiteral("Hello"));
    setUpdateCheckHandler({});
}

// The topic picker wears the fields' face, light and dark: the rounded field, not a stock bevel,
// as tall as the text fields; its list opens in the theme's colours.
TEST_F(SupportViewTest, TopicPickerFollowsTheThemeLikeTheFields) {
    SupportView view(std::make_shared<HeldSender>(), {});
    view.show();
    QComboBox* picker = view.topicPicker();
    QWidget* emailFrame = view.emailField()->parentWidget();
    EXPECT_EQ(picker->height(), emailFrame->height());
    const QPoint at = picker->mapTo(&view, QPoint());
    for (Appearance a : {Appearance::light, Appearance::dark}) {
        SCOPED_TRACE(appearanceName(a).toStdString());
        const QImage image = render(view, a);
        // Inside, left of the text: the fields' fill; on the rounded corner: the window behind it.
        EXPECT_EQ(RenderHarness::pixelAt(image, QPointF(at) + QPointF(3, picker->height() / 2.0)),
                  Theme::color(ThemeColor::surface, a));
        EXPECT_EQ(RenderHarness::pixelAt(image, QPointF(at) + QPointF(0.5, 0.5)), Theme::color(ThemeColor::bg, a));

        Theme::AppearanceOverride pinned(a);
        picker->showPopup();
        QWidget* list = picker->view()->window();
        ASSERT_TRUE(list->isVisible());
        EXPECT_EQ(list->palette().color(QPalette::Window), Theme::color(ThemeColor::bg, a));
        EXPECT_EQ(picker->view()->palette().color(QPalette::Base), Theme::color(ThemeColor::surface, a));
        EXPECT_EQ(picker->view()->palette().color(QPalette::Text), Theme::color(ThemeColor::text, a));
        saveImage(list->grab().toImage(), "support-topics-" + appearanceName(a));
        picker->hidePopup();
    }
}

// The form is drawn at the height it needs, never squeezed: the message box keeps its 150 pt and the
// buttons their 24 pt margin below, the view 500 wide and at least the window's usual 560 high.
TEST_F(SupportViewTest, FormTakesItsFittingHeightInBothAppearances) {
    SupportView view(std::make_shared<HeldSender>(), {});
    EXPECT_EQ(view.sizeHint().width(), 500);
    EXPECT_GE(view.sizeHint().height(), 560);
    view.show();
    EXPECT_LE(view.layout()->minimumSize().width(), 500);
    for (Appearance a : {Appearance::light, Appearance::dark}) {
        const QImage image = render(view, a);
        saveImage(image, "support-form-" + appearanceName(a));
        EXPECT_EQ(cutWidgets(view, view.width()), std::vector<std::string>{});
        EXPECT_EQ(view.messageEditor()->parentWidget()->height(), 150);
        EXPECT_EQ(view.sendButton()->mapTo(&view, QPoint(0, view.sendButton()->height())).y(), view.height() - 24);
        // The window's own background, edge to edge.
        EXPECT_EQ(RenderHarness::pixelAt(image, {2, 2}), Theme::color(ThemeColor::bg, a));
        EXPECT_EQ(RenderHarness::pixelAt(image, {498, view.height() - 2.0}), Theme::color(ThemeColor::bg, a));
    }
}

// The support window is as tall as the form needs, at least its usual 560: opened, again when an
// error line joins the form, and at every opening after: the message box keeps its 150 pt and the
// buttons stay 24 pt above the window's bottom edge.
TEST_F(SupportViewTest, TheWindowTakesTheFormsHeight) {
    auto sender = std::make_shared<HeldSender>();
    SupportView* view = nullptr;
    auto model = makeModel();
    WindowCoordinator windows(model, config_.file("windows.ini"),
                              {.support = [&](std::function<void()> close) {
                                  return view = new SupportView(sender, std::move(close));
                              }});
    windows.showSupport();
    QWidget* window = windows.supportWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_NE(view, nullptr);
    const auto buttonsBottom = [&] {
        return view->sendButton()->mapTo(window, QPoint(0, view->sendButton()->height())).y();
    };
    for (const bool failed : {false, true}) {
        if (failed) {
            fill(*view, QStringLiteral("ana@example.org"), QStringLiteral("Hello there"));
            view->send();
            ASSERT_TRUE(sender->pending);
            sender->pending(SupportError::unavailable());
            ASSERT_TRUE(view->error());
        }
        // The new line's size travels up as posted layout requests.
        EXPECT_TRUE(runEventsUntil([&] { return window->height() >= view->sizeHint().height(); })) << failed;
        EXPECT_EQ(window->width(), 500) << failed;
        EXPECT_EQ(window->height(), std::max(560, view->sizeHint().height())) << failed;
        EXPECT_EQ(view->messageEditor()->parentWidget()->height(), 150) << failed;
        EXPECT_EQ(buttonsBottom(), window->height() - 24) << failed;
    }

    // The error line made it taller. Closed with the line still there, it opens again as tall; once
    // a send gets through and "Done" empties the form, it opens at the empty form's height again,
    // with no blank band under the buttons.
    const int withError = window->height();
    window->close();
    windows.showSupport();
    EXPECT_EQ(window->height(), withError);
    view->send();
    ASSERT_TRUE(sender->pending);
    sender->pending(std::string("NV-7K2Q"));
    ASSERT_TRUE(view->sentTicketID());
    emit view->doneButton()->clicked();
    ASSERT_TRUE(runEventsUntil([&] { return !window->isVisible(); }));
    windows.showSupport();
    EXPECT_EQ(windows.supportWindow(), window);
    EXPECT_FALSE(view->error());
    EXPECT_LT(view->sizeHint().height(), withError);
    EXPECT_EQ(window->size(), QSize(500, std::max(560, view->sizeHint().height())));
    EXPECT_EQ(buttonsBottom(), window->height() - 24);
    window->close();
}
