/*
 * Builds a modal alert from plain-text views and buttons, sizes it to the screen and reports the
 * button chosen. The constructor ends in fitScreen(), which needs the finished texts and buttons,
 * so the size is settled before open() places and shows the window. Clicks, Return on a default
 * button, Escape and the window's close button all end in choose(), whose stored index the
 * finished signal hands to the caller's callback. Indices follow Content::buttons throughout,
 * whatever the order on screen.
 */
#include "ui/components/AlertDialog.hpp"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cmath>

#include "ui/components/AppGlyph.hpp"
#include "ui/components/Button.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/components/PlainTextView.hpp"
#include "ui/theme/Symbols.hpp"
#include "ui/theme/Theme.hpp"
#include "ui/theme/ThemePalette.hpp"

namespace norvale {

namespace {

constexpr int kPadding = 20;
constexpr int kGlyph = 48;
// The glyph's place, with room for the warning mark to stand out past its corner.
constexpr int kGlyphBox = 54;
constexpr int kGap = 16;
// 420 - 2 * 20 - 54 - 16 = 310, used both to lay out the texts and to measure their heights, which
// must agree.
constexpr int kTextWidth = AlertDialog::fixedWidth - 2 * kPadding - kGlyphBox - kGap;
constexpr int kTitleSpacing = 6;
constexpr int kButtonsSpacing = 18;
// What the window manager's frame and a margin take of the screen's free area.
constexpr int kFrameAllowance = 64;

// The application glyph; for a warning with a small warning triangle on its lower right corner,
// clear of the pointer drawn on the glyph.
class AlertGlyph : public QWidget {
public:
    AlertGlyph(bool warning, QWidget* parent) : QWidget(parent), warning_(warning) {
        setFixedSize(kGlyphBox, kGlyphBox);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        AppGlyph::paint(p, QRectF(0, 0, kGlyph, kGlyph));
        if (!warning_) return;
        // The badge spans 32 to 54 in the box, 6 past the glyph's edge; the background-coloured
        // disc separates the triangle from the glyph.
        const QRectF badge(width() - kBadge, height() - kBadge, kBadge, kBadge);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::bg());
        p.drawEllipse(badge);
        Symbols::draw(p, badge, QStringLiteral("exclamationmark.triangle.fill"), 14, Theme::warn());
    }

private:
    static constexpr int kBadge = 22;
    bool warning_;
};

QScreen* screenFor(const QWidget* parent) {
    if (parent && parent->screen()) return parent->screen();
    return QGuiApplication::primaryScreen();
}

}  // namespace

QFont AlertDialog::titleFont() { return Fonts::system(14, QFont::Bold); }

int AlertDialog::titleWidth() { return kTextWidth; }

AlertDialog::AlertDialog(Content content, QWidget* parent) : QDialog(parent), content_(std::move(content)) {
    setWindowTitle(QStringLiteral("Ombrelune"));
    setAccessibleName(content_.title);
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(false);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    outer->setSpacing(kButtonsSpacing);
    auto* top = new QHBoxLayout;
    top->setSpacing(kGap);
    top->addWidget(new AlertGlyph(content_.style == Style::warning, this), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(kTitleSpacing);
    title_ = new PlainTextView(titleFont(), ThemeColor::text, this);
    title_->setText(content_.title);
    text_ = new PlainTextView(Fonts::system(12.5), ThemeColor::muted, this);
    text_->setText(content_.text);
    text_->setVisible(!content_.text.isEmpty());
    for (PlainTextView* view : {title_, text_}) {
        view->setFixedWidth(kTextWidth);
        texts->addWidget(view);
    }
    texts->addStretch(1);
    top->addLayout(texts, 1);
    outer->addLayout(top);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addStretch(1);
    for (size_t i = 0; i < content_.buttons.size(); ++i) {
        ButtonStyle style = SecondaryButtonStyle{};
        // Later assignments win: a button that is both default and destructive gets the danger
        // face, though Return still presses it. An unset optional equals no index.
        if (content_.defaultButton == i) style = PrimaryButtonStyle{};
        if (content_.destructiveButton == i) style = SecondaryButtonStyle{false, ThemeColor::danger};
        auto* button = new Button(content_.buttons[i], style, this);
        connect(button, &QAbstractButton::clicked, this, [this, i] { choose(i); });
        buttons_.push_back(button);
    }
    // Added in reverse after the stretch: {"Delete", "Cancel"} is laid out as Cancel, Delete,
    // while buttons_ keeps the content order that the indices refer to.
    for (auto it = buttons_.rbegin(); it != buttons_.rend(); ++it) row->addWidget(*it);
    outer->addLayout(row);
    fitScreen();
}

AlertDialog* AlertDialog::open(Content content, QWidget* parent, Closed closed) {
    auto* alert = new AlertDialog(std::move(content), parent);
    connect(alert, &QDialog::finished, alert, [alert, closed = std::move(closed)] {
        if (closed) closed(alert->chosen_);
    });
    alert->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    if (const QScreen* screen = screenFor(parent)) {
        const QRect area = screen->availableGeometry();
        QRect frame({}, alert->size());
        frame.moveCenter(parent ? parent->window()->frameGeometry().center() : area.center());
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // does not allow; an alert larger than the area is then pinned to its left or top edge. In
        // a 1920-wide area starting at 0, a 420-wide alert has its left edge at 1919 - 420 = 1499
        // at most.
        frame.moveLeft(std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() - frame.width())));
        frame.moveTop(std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() - frame.height())));
        alert->move(frame.topLeft());
    }
    alert->show();
    alert->raise();
    alert->activateWindow();
    // Without a default button the cancel button takes the focus; the range check skips an index
    // that has no button.
    const auto focused = alert->content_.defaultButton ? alert->content_.defaultButton : alert->content_.cancelButton;
    if (focused && *focused < alert->buttons_.size()) alert->buttons_[*focused]->setFocus(Qt::OtherFocusReason);
    return alert;
}

void AlertDialog::fitScreen() {
    const int titleHeight = title_->heightForWidth(kTextWidth);
    title_->setFixedHeight(titleHeight);
    int textHeight = content_.text.isEmpty() ? 0 : text_->heightForWidth(kTextWidth);
    int buttonsHeight = 0;
    for (const Button* button : buttons_) buttonsHeight = std::max(buttonsHeight, button->sizeHint().height());
    // A title of 20, a text of 500 and buttons of 30 make 40 + 526 + 48 = 614. The glyph's box
    // sets the least height of the upper part, and an empty text drops its spacing too.
    const auto total = [&](int text) {
        const int column = titleHeight + (text > 0 ? kTitleSpacing + text : 0);
        return 2 * kPadding + std::max(kGlyphBox, column) + (buttons_.empty() ? 0 : kButtonsSpacing + buttonsHeight);
    };
    const QScreen* screen = screenFor(parentWidget());
    const int room = screen ? screen->availableGeometry().height() - kFrameAllowance : INT_MAX;
    if (textHeight > 0 && total(textHeight) > room) {
        // The text gives up what does not fit and scrolls; a few lines of it always show.
        const int lines = int(std::ceil(QFontMetricsF(text_->font()).lineSpacing() * 3));
        // With room for 600, that 500-high text gives up the excess of 14 and becomes 486; three
        // lines are the floor.
        textHeight = std::max(lines, textHeight - (total(textHeight) - room));
    }
    if (textHeight > 0) text_->setFixedHeight(textHeight);
    setFixedSize(fixedWidth, total(textHeight));
}

void AlertDialog::choose(std::optional<size_t> index) {
    // Stored before done(), because done() emits finished synchronously and the handler in open()
    // reads it.
    chosen_ = index;
    done(index ? QDialog::Accepted : QDialog::Rejected);
}

// QDialog routes Escape and the close button here. With a cancel button set, the dialog's result
// is Accepted, as for a click on it; without one it is Rejected.
void AlertDialog::reject() { choose(content_.cancelButton); }

void AlertDialog::keyPressEvent(QKeyEvent* event) {
    // Keypad Enter carries KeypadModifier, so that bit is ignored. An unmodified Return is
    // consumed even without a default button, which keeps QDialog's own Return handling from
    // running.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (content_.defaultButton && *content_.defaultButton < buttons_.size())
            buttons_[*content_.defaultButton]->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void AlertDialog::paintEvent(QPaintEvent*) {
    applyThemePalette(*this);
    QPainter(this).fillRect(rect(), Theme::bg());
}

}  // namespace norvale
