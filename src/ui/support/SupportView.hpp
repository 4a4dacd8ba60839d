#pragma once
// The support form, the content of the "Contact Support" window: a topic, a reply address, an
// optional subject, the message and, when ticked, a one-line summary of this program and computer.
// Send hands the request to the SupportSending it was given; once the back end has taken it, the
// form gives way to a confirmation with the reference. A failure shows its text under the fields and
// keeps every input. The address of the last message that got through is remembered in the user's
// settings ("support.email") and filled in the next time the form appears. It also offers the
// update check, through requestUpdateCheck(), for a problem a newer version may already fix.
//
// Main thread only: the sender delivers its result on the main queue. Owned by the support window;
// shares the sender. A result that arrives after the view is gone is dropped.
#include <functional>
#include <memory>
#include <optional>

#include <QWidget>

#include "app/SupportClient.hpp"
#include "app/SupportRequest.hpp"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QStackedLayout;

namespace norvale {

class Button;
class HostSettings;
class PlainTextView;

class SupportView : public QWidget {
public:
    enum class Field { email, subject, message };

    static constexpr QSize fittingSize{500, 560};

    SupportView(std::shared_ptr<SupportSending> client, std::function<void()> onClose, QWidget* parent = nullptr);
    ~SupportView() override;

    // The request the current input makes: texts trimmed, an empty subject left out, the details
    // only while the box is ticked.
    SupportRequest request() const;
    // Fills in the remembered address when the field is empty and puts the focus where typing goes
    // next: the message when the address is valid, else the address. Runs whenever the form appears.
    void prefill();
    // Sends the request, unless Send is disabled.
    void send();
    // Back to an empty form after a send got through; the address and the details box stay.
    void reset();

    // Whether `request` may go out: a valid address and a message of at least three characters as a
    // person counts them (grapheme clusters), while nothing else is being sent.
    static bool canSend(const SupportRequest& request, bool isSending);
    // The placeholder of the message editor for a topic.
    static QString placeholder(SupportRequest::Kind kind);

    // What the form shows, for the window and for tests.
    bool isSending() const { return isSending_; }
    std::optional<QString> error() const { return error_; }
    std::optional<QString> sentTicketID() const { return sentTicketID_; }
    std::optional<Field> focusedField() const;
    QComboBox* topicPicker() const { return kind_; }
    QLineEdit* emailField() const { return email_; }
    QLineEdit* subjectField() const { return subject_; }
    QPlainTextEdit* messageEditor() const { return message_; }
    QCheckBox* detailsBox() const { return details_; }
    Button* sendButton() const { return send_; }
    Button* cancelButton() const { return cancel_; }
    Button* copyButton() const { return copy_; }
    Button* doneButton() const { return done_; }
    QAbstractButton* updateLink() const { return update_; }
    // The confirmation's sentence as rich text, names and reference escaped.
    QString confirmationText() const;
    // Whether the message placeholder shows now.
    bool showsPlaceholder() const;

    // At least the window's usual size; taller when the form needs more (the error line shows), so
    // it is drawn whole rather than squeezed: its window grows with it.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildForm();
    QWidget* buildConfirmation();
    QWidget* labeled(const QString& title, QWidget* content, QWidget* parent);
    void refresh();
    void finished(const SupportRequest& sent, SupportResult result);

    std::shared_ptr<SupportSending> client_;
    std::function<void()> onClose_;
    std::unique_ptr<HostSettings> settings_;
    SupportRequest::Diagnostics diagnostics_;
    bool isSending_ = false;
    std::optional<QString> error_;
    std::optional<QString> sentTicketID_;
    // Tells a result that comes back after the view is gone to stay away.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    QStackedLayout* faces_ = nullptr;
    QWidget* form_ = nullptr;
    QWidget* confirmation_ = nullptr;
    QComboBox* kind_ = nullptr;
    QLineEdit* email_ = nullptr;
    QLineEdit* subject_ = nullptr;
    QPlainTextEdit* message_ = nullptr;
    QLabel* placeholder_ = nullptr;
    QCheckBox* details_ = nullptr;
    QWidget* errorRow_ = nullptr;
    PlainTextView* errorText_ = nullptr;
    int errorTextWidth_ = 0;
    QAbstractButton* update_ = nullptr;
    Button* cancel_ = nullptr;
    Button* send_ = nullptr;
    QLabel* sentence_ = nullptr;
    Button* copy_ = nullptr;
    Button* done_ = nullptr;
};

}  // namespace norvale
