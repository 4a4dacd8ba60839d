/*
 * Runs the support form from the first keystroke to the confirmation page. request() reads the
 * widgets into a SupportRequest, canSend() judges it, send() hands it to the client, and
 * finished() takes the answer and shows either the confirmation or an error in the form. The
 * widgets' enabled, busy and error states are derived in refresh(), so a change to isSending_ or
 * error_ has to be followed by a call to it. A set sentTicketID_ means the confirmation is
 * showing; reset() clears it and brings the form back.
 */
#include "ui/support/SupportView.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QStackedLayout>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/UnicodeText.hpp"
#include "input/UnicodeText.hpp"
#include "server/SystemInfo.hpp"
#include "services/HostSettings.hpp"
#include "trust/UserDefaultsBackend.hpp"
#include "ui/components/AppGlyph.hpp"
#include "ui/components/Button.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/components/LinkButton.hpp"
#include "ui/components/PlainTextView.hpp"
#include "ui/theme/QtText.hpp"
#include "ui/components/PopUpPicker.hpp"
#include "ui/components/SymbolView.hpp"
#include "ui/theme/Symbols.hpp"
#include "ui/theme/Theme.hpp"
#include "ui/theme/ThemePalette.hpp"
#include "ui/components/ThemedLabel.hpp"
#include "ui/components/ShellActions.hpp"
#include "ui/components/RunDetached.hpp"
#include "ui/components/OneLine.hpp"

namespace norvale {
namespace {

constexpr int kPadding = 24;
constexpr qreal kFieldRadius = 8;
const QString fallbackError =
    QStringLiteral("Support couldn’t take your message just now. Please try again in a little while.");

// Uses the same trimming as canSend(), so the text that is judged and the text that is sent agree
// on what counts as blank.
std::string trimmed(const QString& text) { return UnicodeText::trimmed(text.toStdString()); }

// The rounded field behind a text field or the message editor, with a hairline inside its edge
// that turns to the signal colour while the field has the focus. Behind the editor it also draws,
// while the message is empty, the topic's placeholder, which shows through the editor's clear
// background and takes no clicks.
class FieldFrame : public QWidget {
public:
    // The layout makes the frame the field's parent, so callers create fields without one. The
    // frame never has the focus itself: it watches the field's events to know when its hairline
    // must change colour. An editor's text changes repaint it too, because the placeholder is
    // drawn here and not by the editor.
    FieldFrame(QWidget* field, int padX, int padY, QWidget* parent) : QWidget(parent), field_(field) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(padX, padY, padX, padY);
        layout->addWidget(field);
        field->installEventFilter(this);
        if (auto* editor = qobject_cast<QPlainTextEdit*>(field))
            connect(editor, &QPlainTextEdit::textChanged, this, [this] { update(); });
    }
    void setPlaceholder(const QString& text) {
        placeholder_ = text;
        update();
    }

protected:
    // Only asks for a repaint; the event still reaches the field.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) update();
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        p.fillPath(Theme::roundedRect(box, kFieldRadius), Theme::surface());
        p.setPen(QPen(field_->hasFocus() ? Theme::signal() : Theme::line(), 1));
        p.drawPath(Theme::hairline(box, kFieldRadius));
        const auto* editor = qobject_cast<QPlainTextEdit*>(field_);
        // A line edit stops here, as it draws its own placeholder text; only an empty editor goes
        // on.
        if (!editor || !editor->document()->isEmpty()) return;
        QColor muted = Theme::muted();
        muted.setAlphaF(0.7);
        p.setPen(muted);
        p.setFont(editor->font());
        // These insets count from the frame's edge and are separate from the padding given to the
        // constructor: changing one does not move the other.
        p.drawText(box.adjusted(11, 6, -11, -6), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, placeholder_);
    }

private:
    QWidget* field_;
    QString placeholder_;
};

// The details box: a small rounded square in the theme's colours, filled with the signal colour
// and a white check mark while ticked, so it reads the same in light and dark.
class TickBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;
    // 15 + 2 = 17 points a side: the box is painted from (1, 1), which leaves one point free all
    // round.
    QSize sizeHint() const override { return {kSide + 2, kSide + 2}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // The box is painted by hand, so the whole widget takes the click instead of the area the
    // style would reserve for its own indicator.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(1, 1, kSide, kSide);
        if (isChecked()) {
            p.fillPath(Theme::roundedRect(box, 4), Theme::signal());
            Symbols::draw(p, box, QStringLiteral("checkmark"), 12, Qt::white);
        } else {
            p.fillPath(Theme::roundedRect(box, 4), Theme::surface());
            p.setPen(QPen(hasFocus() ? Theme::signal() : Theme::muted(), 1));
            p.drawPath(Theme::hairline(box, 4));
        }
    }

private:
    static constexpr int kSide = 15;
};

}  // namespace

// The diagnostics are gathered once, here, so the summary shown in the form and the details sent
// with the message are the same. Both pages must be built before the shortcuts, which need form_,
// confirmation_, cancel_ and done_, and before the closing refresh(), which touches the button and
// the error row.
SupportView::SupportView(std::shared_ptr<SupportSending> client, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent),
      client_(std::move(client)),
      onClose_(std::move(onClose)),
      settings_(std::make_unique<HostSettings>(std::make_shared<UserDefaultsBackend>())),
      diagnostics_(SupportRequest::Diagnostics::current(SystemInfo::hardwareModel())) {
    setMinimumWidth(fittingSize.width());
    faces_ = new QStackedLayout(this);
    faces_->addWidget(form_ = buildForm());
    faces_->addWidget(confirmation_ = buildConfirmation());

    auto* sendShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), form_);
    // The Enter key of the number pad has a key code of its own, so it needs a second shortcut.
    auto* sendEnter = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), form_);
    auto* cancelShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), form_);
    auto* doneShortcut = new QShortcut(QKeySequence(Qt::Key_Return), confirmation_);
    // Limits each shortcut to its page: it fires only while the focus is on that page or inside
    // it, so Escape does nothing on the confirmation and a plain Return in the form never means
    // Done.
    for (QShortcut* s : {sendShortcut, sendEnter, cancelShortcut, doneShortcut})
        s->setContext(Qt::WidgetWithChildrenShortcut);
    // Calls send() directly and not through the button; send() checks canSend() itself, so the
    // keys do nothing while the form is incomplete or a message is on its way.
    connect(sendShortcut, &QShortcut::activated, this, [this] { send(); });
    connect(sendEnter, &QShortcut::activated, this, [this] { send(); });
    connect(cancelShortcut, &QShortcut::activated, cancel_, &QAbstractButton::click);
    connect(doneShortcut, &QShortcut::activated, done_, &QAbstractButton::click);
    refresh();
}

// The callback given to the client holds its own share of this flag, so an answer that arrives
// after the view is gone reads false and touches no member. This relies on answers being delivered
// on the view's thread.
SupportView::~SupportView() { *alive_ = false; }

// Puts a small capitals caption over `content` and takes the content into the new box.
QWidget* SupportView::labeled(const QString& title, QWidget* content, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    column->addWidget(new ThemedLabel(title.toUpper(), Fonts::tracked(10.5, QFont::DemiBold, 0.6), ThemeColor::muted, box));
    // Left alignment keeps the content at its own width instead of stretching it, which is why the
    // framed fields set a minimum width.
    column->addWidget(content, 0, Qt::AlignLeft);
    content->setParent(box);
    return box;
}

// Builds the widgets first and connects their signals last, so no signal can reach refresh()
// before send_, errorRow_ and errorText_ exist.
QWidget* SupportView::buildForm() {
    auto* form = new QWidget(this);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new AppGlyph(44, form), 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(new ThemedLabel(QStringLiteral("Contact Support"), Fonts::tracked(18, QFont::Bold, -0.3),
                                      ThemeColor::text, form));
    titles->addWidget(ThemedLabel::paragraph(
        QStringLiteral("Report a problem or ask us anything. We read every message and reply by email."),
        Fonts::system(12), ThemeColor::muted, form));
    header->addLayout(titles, 1);
    column->addLayout(header);

    auto* fields = new QVBoxLayout;
    fields->setSpacing(12);
    kind_ = new PopUpPicker;
    // The order matters: request() and the placeholder handler cast the picker's index straight to
    // a Kind, so the positions here must equal the enum's values.
    for (auto kind : {SupportRequest::Kind::problem, SupportRequest::Kind::question, SupportRequest::Kind::idea}) {
        const auto label = SupportRequest::label(kind);
        kind_->addItem(QString::fromUtf8(label.data(), qsizetype(label.size())));
    }
    kind_->setFont(Fonts::system(13));
    kind_->setAccessibleName(QStringLiteral("What’s it about?"));
    fields->addWidget(labeled(QStringLiteral("What’s it about?"), kind_, form));

    const auto field = [](const QString& name, const QString& prompt) {
        auto* line = new QLineEdit;
        line->setFont(Fonts::system(13));
        line->setPlaceholderText(prompt);
        line->setAccessibleName(name);
        // The surrounding FieldFrame draws the edge, so the line edit's own is switched off.
        line->setFrame(false);
        return line;
    };
    const auto framed = [form](QLineEdit* line) {
        auto* frame = new FieldFrame(line, 4, 4, form);
        // Spans the form between its paddings: the fitting width less 2 × 24 = 48.
        frame->setMinimumWidth(fittingSize.width() - 2 * kPadding);
        return frame;
    };
    email_ = field(QStringLiteral("Your email"), QStringLiteral("Where we’ll reply"));
    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    fields->addWidget(labeled(QStringLiteral("Your email"), framed(email_), form));
    subject_ = field(QStringLiteral("Subject"), QStringLiteral("Optional"));
    fields->addWidget(labeled(QStringLiteral("Subject"), framed(subject_), form));

    message_ = new QPlainTextEdit;
    message_->setFont(Fonts::system(13));
    message_->setFrameShape(QFrame::NoFrame);
    // Keeps the viewport from painting over the placeholder that the frame draws behind it.
    message_->viewport()->setAutoFillBackground(false);
    message_->setAccessibleName(QStringLiteral("Message"));
    // Tab moves on to the next control instead of typing a tab, so the form can be walked through
    // by keyboard.
    message_->setTabChangesFocus(true);
    auto* editor = new FieldFrame(message_, 6, 6, form);
    // With 6 of padding above and below, 138 are left for the editor; a longer message scrolls
    // inside it and the form keeps its height.
    editor->setFixedHeight(150);
    editor->setMinimumWidth(fittingSize.width() - 2 * kPadding);
    fields->addWidget(labeled(QStringLiteral("Message"), editor, form));

    auto* details = new QWidget(form);
    auto* detailsRow = new QHBoxLayout(details);
    detailsRow->setContentsMargins(0, 0, 0, 0);
    detailsRow->setSpacing(6);
    details_ = new TickBox(details);
    // On to begin with; reset() does not touch it, so a user's choice to leave the details out
    // lasts for the next message.
    details_->setChecked(true);
    details_->setAccessibleName(QStringLiteral("Include app and computer details"));
    detailsRow->addWidget(details_, 0, Qt::AlignTop);
    auto* detailsText = new QVBoxLayout;
    detailsText->setSpacing(2);
    auto* detailsTitle = new ThemedLabel(QStringLiteral("Include app and computer details"), Fonts::system(12.5),
                                         ThemeColor::text, details);
    // The title is the box's label: a click on it ticks the box, as on a label of the box itself.
    detailsTitle->installEventFilter(this);
    // eventFilter() recognises the title by this name, so the two strings must stay equal.
    detailsTitle->setObjectName(QStringLiteral("detailsTitle"));
    detailsText->addWidget(detailsTitle);
    auto* summary = new ThemedLabel(q(diagnostics_.summary()), Fonts::system(11), ThemeColor::muted, details);
    summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    detailsText->addWidget(summary);
    detailsRow->addLayout(detailsText, 1);
    fields->addWidget(details);
    column->addLayout(fields);

    errorRow_ = new QWidget(form);
    auto* errorLayout = new QHBoxLayout(errorRow_);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->setSpacing(6);
    auto* warning = new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 12, ThemeColor::danger, errorRow_);
    errorLayout->addWidget(warning, 0, Qt::AlignTop);
    // The back end's words: plain text that wraps even inside one long word, so it never widens the
    // form, and takes at most two lines of the fields' room (a longer text scrolls).
    errorText_ = new PlainTextView(Fonts::system(12), ThemeColor::danger, errorRow_);
    // Worked out by hand because refresh() needs the wrapping width before any layout has run: the
    // fitting width less both paddings, the warning sign and the gap after it.
    errorTextWidth_ = fittingSize.width() - 2 * kPadding - warning->sizeHint().width() - errorLayout->spacing();
    errorLayout->addWidget(errorText_, 1);
    column->addWidget(errorRow_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    update_ = new LinkButton(QStringLiteral("Already fixed? Check for Updates"), Fonts::system(11.5),
                             ThemeColor::signal, form);
    buttons->addWidget(update_);
    buttons->addStretch(1);
    cancel_ = new Button(QStringLiteral("Cancel"), SecondaryButtonStyle{}, form);
    buttons->addWidget(cancel_);
    send_ = new Button(QStringLiteral("Send"), PrimaryButtonStyle{}, form);
    send_->setToolTip(QStringLiteral("Send (Ctrl+Return)"));
    buttons->addWidget(send_);
    column->addLayout(buttons);
    // Takes up spare height below the buttons, so the fields keep their spacing when the window is
    // taller.
    column->addStretch(1);

    connect(kind_, &QComboBox::currentIndexChanged, this, [this, editor](int index) {
        editor->setPlaceholder(placeholder(static_cast<SupportRequest::Kind>(index)));
    });
    // Adding the first item already made it current, before the handler above was connected, so
    // the first placeholder is set by hand.
    editor->setPlaceholder(placeholder(SupportRequest::Kind::problem));
    // Only the email and the message decide whether sending is possible; the subject is optional
    // and needs no refresh.
    connect(email_, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(message_, &QPlainTextEdit::textChanged, this, [this] { refresh(); });
    connect(update_, &QAbstractButton::clicked, this, [] { requestUpdateCheck(); });
    connect(cancel_, &QAbstractButton::clicked, this, [this] {
        runDetached(onClose_);
    });
    connect(send_, &QAbstractButton::clicked, this, [this] { send(); });
    return form;
}

QWidget* SupportView::buildConfirmation() {
    auto* page = new QWidget(this);
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(kPadding, kPadding + 18, kPadding, kPadding + 18);
    outer->setSpacing(12);
    outer->addStretch(1);
    auto* check = new SymbolView(QStringLiteral("checkmark.circle.fill"), 42, ThemeColor::ok, page);
    check->setAccessibleName(QString());
    outer->addWidget(check, 0, Qt::AlignHCenter);
    outer->addWidget(new ThemedLabel(QStringLiteral("Message sent"), Fonts::tracked(20, QFont::Bold, -0.3), ThemeColor::text,
                                     page),
                     0, Qt::AlignHCenter);
    // Empty until finished() fills it in.
    sentence_ = ThemedLabel::paragraph(QString(), Fonts::system(12.5), ThemeColor::muted, page);
    // The text is read as markup whatever it holds, so confirmationText() has to escape what it
    // inserts.
    sentence_->setTextFormat(Qt::RichText);
    sentence_->setAlignment(Qt::AlignHCenter);
    sentence_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    outer->addWidget(sentence_);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 4, 0, 0);
    row->setSpacing(10);
    row->addStretch(1);
    copy_ = new Button(QStringLiteral("Copy Reference"), SecondaryButtonStyle{}, page);
    done_ = new Button(QStringLiteral("Done"), PrimaryButtonStyle{}, page);
    row->addWidget(copy_);
    row->addWidget(done_);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);

    connect(copy_, &QAbstractButton::clicked, this, [this] {
        if (!sentTicketID_) return;
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(*sentTicketID_);
    });
    // reset() runs before the view is closed, so the next time it is shown it starts on the form,
    // and showEvent() prefills it.
    connect(done_, &QAbstractButton::clicked, this, [this] {
        reset();
        runDetached(onClose_);
    });
    return page;
}

// Takes the form as it stands, valid or not; canSend() decides whether it may go out.
SupportRequest SupportView::request() const {
    SupportRequest r;
    // A picker without a selection reports -1, which is taken as the first kind.
    r.kind = static_cast<SupportRequest::Kind>(std::max(0, kind_->currentIndex()));
    r.email = trimmed(email_->text());
    // A subject of nothing but blanks leaves the optional unset rather than sending an empty
    // string.
    if (std::string subject = trimmed(subject_->text()); !subject.empty()) r.subject = std::move(subject);
    r.message = trimmed(message_->toPlainText());
    if (details_->isChecked()) r.diagnostics = diagnostics_;
    return r;
}

// Counts characters as a reader sees them, not bytes: " ok " trims to 2 and is refused, "yes" has
// 3 and passes, and an accented letter counts once however it is encoded. The message is trimmed
// here too because a caller may pass a request that did not come from request().
bool SupportView::canSend(const SupportRequest& request, bool isSending) {
    return !isSending && SupportRequest::isValidEmail(request.email) && unicode::graphemes(UnicodeText::trimmed(request.message)).size() >= 3;
}

QString SupportView::placeholder(SupportRequest::Kind kind) {
    switch (kind) {
        case SupportRequest::Kind::problem:
            return QStringLiteral("What happened, and what did you expect? Which phone, tablet or browser were you "
                                  "using? Steps to make it happen again help a lot.");
        case SupportRequest::Kind::question: return QStringLiteral("What would you like to know?");
        case SupportRequest::Kind::idea: return QStringLiteral("What would make Ombrelune better for you?");
    }
    // Reached only for a value outside the enum, such as one cast from a picker index of -1.
    return {};
}

// Offers the stored address only when the field is empty, so nothing typed is overwritten. The
// focus then goes to the first thing still to do: the message when the address is valid, otherwise
// the address.
void SupportView::prefill() {
    if (email_->text().isEmpty()) email_->setText(q(settings_->supportEmail()));
    QWidget* target = SupportRequest::isValidEmail(trimmed(email_->text())) ? static_cast<QWidget*>(message_) : email_;
    target->setFocus(Qt::OtherFocusReason);
}

// Reads the form once and works with that copy, so edits made while the message is on its way do
// not change what finished() is told was sent.
void SupportView::send() {
    const SupportRequest sent = request();
    if (!canSend(sent, isSending_)) return;
    // Set before the client is called: if the answer came during the call, finished() would clear
    // the flag, and setting it afterwards would leave the form busy for good.
    isSending_ = true;
    error_.reset();
    refresh();
    try {
        // `alive` is copied into the callback and tested before any member is used, since the view
        // may be closed while the request is running.
        client_->send(sent, [this, alive = alive_, sent](SupportResult result) {
            if (*alive) finished(sent, std::move(result));
        });
    } catch (const std::exception&) {
        // A request that cannot even be encoded never left: the same as a refusal without words.
        finished(sent, SupportError::unavailable());
    }
}

// Ends the sending state on success and failure alike. After a failure the form keeps its text, so
// the user can send again without retyping.
void SupportView::finished(const SupportRequest& sent, SupportResult result) {
    isSending_ = false;
    if (auto* ticket = std::get_if<std::string>(&result)) {
        // Must come before confirmationText(), which returns an empty string while there is no
        // reference.
        sentTicketID_ = q(*ticket);
        // Stored so that prefill() can offer the address in a later form.
        settings_->setSupportEmail(sent.email);
        sentence_->setText(confirmationText());
        faces_->setCurrentWidget(confirmation_);
        // The Return shortcut of this page works only while the focus is inside it, so the focus
        // has to leave the form.
        done_->setFocus(Qt::OtherFocusReason);
    } else {
        const std::string text = std::get<SupportError>(result).errorDescription();
        // One paragraph: line breaks in the back end's words would take a line each from the fields.
        error_ = text.empty() ? fallbackError : oneLine(text);
    }
    refresh();
}

// Clears what belongs to one message and keeps the email and the details box for the next. Going
// back to index 0 also restores the first placeholder through the picker's signal. Clearing the
// message may call refresh() while error_ is still set, so the call at the end settles the final
// state.
void SupportView::reset() {
    sentTicketID_.reset();
    kind_->setCurrentIndex(0);
    subject_->clear();
    message_->clear();
    error_.reset();
    faces_->setCurrentWidget(form_);
    refresh();
}

// Both values go into one arg() call, which replaces the markers in a single pass: a reference
// containing "%2" is shown as it is and not filled with the address.
QString SupportView::confirmationText() const {
    if (!sentTicketID_) return {};
    // Both come from outside (the back end, the user): escaped so they show as typed, the reference
    // on one line and isolated, so no direction control in it reorders the sentence.
    return QStringLiteral("Your reference is <b>%1</b>. We’ll reply to <b>%2</b>.")
        .arg(oneLine(sentTicketID_->toStdString()).toHtmlEscaped(), q(trimmed(email_->text())).toHtmlEscaped());
}

// The same test the frame uses for painting: a single space already hides the placeholder,
// although canSend() counts it as nothing.
bool SupportView::showsPlaceholder() const { return message_->document()->isEmpty(); }

// Asks the form, not the application, so it names the field that last took the focus there even
// when the window is not active. The picker, the tick box and the buttons give no value.
std::optional<SupportView::Field> SupportView::focusedField() const {
    const QWidget* focus = form_->focusWidget();
    if (focus == email_) return Field::email;
    if (focus == subject_) return Field::subject;
    if (focus == message_) return Field::message;
    return std::nullopt;
}

// Derives the whole state afresh and keeps none of its own, so it may be called at any time and in
// any number; it runs on each edit of the email or the message.
void SupportView::refresh() {
    send_->setEnabled(canSend(request(), isSending_));
    send_->setBusy(isSending_);
    send_->setText(isSending_ ? QStringLiteral("Sending…") : QStringLiteral("Send"));
    errorRow_->setVisible(error_.has_value());
    errorText_->setText(error_.value_or(QString()));
    // Rounded up so the second line is not cut: a line spacing of 15.4 gives 30.8, hence 31.
    const int twoLines = int(std::ceil(2 * QFontMetricsF(errorText_->font()).lineSpacing()));
    // A one-line error takes only its own height; a longer one stops at two lines. The height is
    // measured at the precomputed width, as the view may not have been laid out yet.
    errorText_->setFixedHeight(std::min(errorText_->heightForWidth(errorTextWidth_), twoLines));
}

// The width is fixed and the height follows from it, because wrapped paragraphs grow taller as
// they get narrower. The fitting height is the lower bound, so a short form does not shrink the
// window.
QSize SupportView::sizeHint() const {
    const int width = fittingSize.width();
    const int height =
        layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : layout()->totalSizeHint().height();
    return {width, std::max(fittingSize.height(), height)};
}

// Skipped while the confirmation is up, so showing the view again does not pull the focus away
// from Done.
void SupportView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!sentTicketID_) prefill();
}

void SupportView::paintEvent(QPaintEvent*) {
    applyThemePalette(*this);
    QPainter(this).fillRect(rect(), Theme::bg());
}

// Reacts to the release of the left button only, and returns true so the title does not handle
// that event as well; whatever else happens on the title passes through.
bool SupportView::eventFilter(QObject* watched, QEvent* event) {
    if (watched->objectName() == QLatin1String("detailsTitle") && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        details_->toggle();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace norvale
