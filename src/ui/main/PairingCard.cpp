/*
 * Draws the pairing block and keeps it in step with the model. The constructor builds every widget
 * once, then subscribes to the model and calls refresh(), which compares the model with shownKind_
 * and shownAddresses_ and redoes only the texts and chips that differ. A one-second timer runs
 * beside it and touches nothing but the countdown. Clicks change no widget here directly: a
 * request goes to the model, and the card redraws when the model reports a change.
 */
#include "ui/main/PairingCard.hpp"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "server/HostServer.hpp"
#include "ui/components/BrowserAddressChip.hpp"
#include "ui/components/BrowserQRPlaceholder.hpp"
#include "ui/components/Button.hpp"
#include "ui/components/Card.hpp"
#include "ui/components/FlowLayout.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/components/Layouts.hpp"
#include "ui/components/Overhang.hpp"
#include "ui/components/PairingQRPicker.hpp"
#include "ui/main/PairingTexts.hpp"
#include "ui/components/QRBox.hpp"
#include "ui/components/QRCodeView.hpp"
#include "ui/theme/SpringTransition.hpp"
#include "ui/components/SymbolView.hpp"
#include "ui/components/TechChip.hpp"
#include "ui/components/ThemedLabel.hpp"

namespace norvale {

namespace {

constexpr QRBox::Style kBox{236, 22, true};
constexpr int kCodePadding = 8;
// The QR codes' ink; the lock's text stands on the same white box.
const QColor kInk(0x16, 0x14, 0x12);

// One numbered instruction: the number in a soft signal-coloured circle, then the text, the two
// sharing the text's first baseline (the circle's baseline 5 pt above its bottom).
class Step : public QWidget {
public:
    Step(int n, QWidget* parent) : QWidget(parent), n_(n) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        // A layout puts no spacing beside a blank item, so the gap to the text is part of it.
        row->addSpacing(kCircle + 10);
        text_ = new ThemedLabel(QString(), Fonts::system(13), ThemeColor::text, this);
        text_->setTextFormat(Qt::RichText);
        text_->setWordWrap(true);
        row->addWidget(text_, 1);
        // With an ascent of 12 the shift is 12 - 15 = -3: the circle must start 3 above the text,
        // so the row gets a top margin of 3 and the circle lands at 0. With an ascent of 18 the
        // shift is 3, no margin is needed and the circle starts 3 below the text's top. Rounding
        // the margin up keeps a fractional shift from cutting the circle's top off.
        const qreal ascent = QFontMetricsF(text_->font()).ascent();
        // The circle's baseline (5 above its bottom) meets the text's first baseline.
        shift_ = ascent - (kCircle - 5);
        row->setContentsMargins(0, shift_ < 0 ? int(std::ceil(-shift_)) : 0, 0, 0);
    }
    // `text` marks bold words with double asterisks.
    void setText(std::string_view text) {
        QString html;
        bool bold = false;
        // Escaped before the markers become tags, so the only markup the rich-text label sees is
        // the bold added here.
        const QString plain = QString::fromUtf8(text.data(), qsizetype(text.size())).toHtmlEscaped();
        const QStringList parts = plain.split(QStringLiteral("**"));
        // Each marker toggles bold, so "Tap **Scan QR code** and point" splits into three parts:
        // part 1 is preceded by the opening tag and part 2 by the closing one. A text without
        // markers is a single part and passes through unchanged.
        for (int i = 0; i < parts.size(); ++i) {
            if (i > 0) {
                html += bold ? QStringLiteral("</b>") : QStringLiteral("<b>");
                bold = !bold;
            }
            html += parts[i];
        }
        text_->setText(html);
    }
    QLabel* label() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Taken from the label's geometry at paint time, so the circle follows the text wherever
        // the layout has put it.
        const qreal top = text_->geometry().top() + shift_;
        const QRectF circle(0, top, kCircle, kCircle);
        QColor soft = Theme::signal();
        soft.setAlphaF(0.12);
        p.setPen(Qt::NoPen);
        p.setBrush(soft);
        p.drawEllipse(circle);
        p.setFont(Fonts::system(11, QFont::Bold));
        p.setPen(Theme::signal());
        p.drawText(circle, Qt::AlignCenter, QString::number(n_));
    }

private:
    static constexpr int kCircle = 20;
    int n_;
    qreal shift_ = 0;
    ThemedLabel* text_;
};

}  // namespace

FlowChips::FlowChips(const std::vector<std::string>& items, QWidget* parent) : QWidget(parent) {
    auto* flow = new FlowLayout(6, 6, this);
    for (const std::string& item : items) flow->addWidget(new TechChip(QString::fromStdString(item), true, this));
}

QStringList FlowChips::items() const {
    QStringList texts;
    // The static cast holds because the constructor puts nothing but TechChips into this layout;
    // adding another kind of widget there would break it.
    for (int i = 0; i < layout()->count(); ++i) texts << static_cast<TechChip*>(layout()->itemAt(i)->widget())->text();
    return texts;
}

// An empty `now` is replaced by a clock that asks the model. The closure captures model_, not the
// parameter, which has already been moved from; this relies on model_ being declared before now_,
// as members are initialised in that order. The weak pointer means a copy of the clock does not
// keep the model alive, and if the model is gone the system's time is used.
PairingCard::PairingCard(std::shared_ptr<AppModel> model, Now now, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), now_(now ? std::move(now) : Now([weak = std::weak_ptr<AppModel>(model_)] {
          auto m = weak.lock();
          return m ? m->now() : AppModel::Date::clock::now();
      })) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(28);
    outer->addWidget(Card::card(content, 22, ThemeColor::surface, this));

    // 1. The QR box.
    auto* box = new QRBox(kBox, content);
    box_ = box;
    lock_ = new QWidget(box);
    {
        auto* column = new QVBoxLayout(lock_);
        column->setSpacing(10);
        column->addStretch(1);
        column->addWidget(new SymbolView(QStringLiteral("lock.fill"), 28, ThemeColor::muted, lock_), 0, Qt::AlignHCenter);
        column->addWidget(new ThemedLabel(QStringLiteral("Pairing is off"), Fonts::system(13, QFont::DemiBold), kInk, lock_),
                          0, Qt::AlignHCenter);
        column->addStretch(1);
    }
    code_ = new QRCodeView(std::string(), true, QRCodeView::pairingInk(), Qt::white, box);
    placeholder_ = new BrowserQRPlaceholder(model_, false, box);
    // The lock, the code and the placeholder share one box; refresh() makes exactly one of them
    // visible.
    box->place(lock_, 0);
    box->place(code_, kCodePadding);
    box->place(placeholder_, 0);
    row->addWidget(box, 0, Qt::AlignTop);

    // 2. The right column.
    auto* column = new QVBoxLayout;
    column->setSpacing(14);
    auto* heading = new QVBoxLayout;
    heading->setSpacing(4);
    // The picker keeps to the trailing edge, and goes under the title when the two do not fit side by side.
    auto* titleRow = new FlowLayout(10, 10);
    QFont titleFont = Fonts::system(18, QFont::Bold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    titleRow->addWidget(new ThemedLabel(QStringLiteral("Pair a new device"), titleFont, ThemeColor::text, content));
    titleRow->addStretch();
    picker_ = new PairingQRPicker(PairingQRPicker::Selection::of(model_), 170, content);
    titleRow->addWidget(picker_);
    heading->addLayout(titleRow);
    subtitle_ = new ThemedLabel(QString(), Fonts::system(12.5), ThemeColor::muted, content);
    subtitle_->setWordWrap(true);
    heading->addWidget(subtitle_);
    column->addLayout(heading);

    stepsBlock_ = new QWidget(content);
    auto* steps = new QVBoxLayout(stepsBlock_);
    steps->setContentsMargins(0, 0, 0, 0);
    steps->setSpacing(10);
    // The count must match the three entries of Wording::steps, which refresh() reads with the
    // same index. The list keeps the labels, whose parent is the Step that formats their text.
    for (int n = 1; n <= 3; ++n) {
        auto* step = new Step(n, stepsBlock_);
        steps_.push_back(step->label());
        steps->addWidget(step);
    }
    column->addWidget(stepsBlock_);
    column->addStretch(1);

    addressBlock_ = new QWidget(content);
    auto* addressBlock = new QVBoxLayout(addressBlock_);
    addressBlock->setContentsMargins(0, 0, 0, 0);
    addressBlock->setSpacing(6);
    QFont captionFont = Fonts::monospaced(10, QFont::DemiBold);
    captionFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    caption_ = new ThemedLabel(QString(), captionFont, ThemeColor::muted, addressBlock_);
    addressBlock->addWidget(caption_);
    // Stays empty until the refresh() at the end of the constructor puts the first chips in.
    addresses_ = new QVBoxLayout;
    addresses_->setContentsMargins(0, 0, 0, 0);
    addressBlock->addLayout(addresses_);
    column->addWidget(addressBlock_);

    auto* refreshRow = new QHBoxLayout;
    refreshRow->setSpacing(8);
    newCode_ = new Button(QStringLiteral("New code"), SecondaryButtonStyle{false, ThemeColor::text}, content);
    newCode_->setSymbol(QStringLiteral("arrow.clockwise"));
    connect(newCode_, &QAbstractButton::clicked, this, [this] { requestNewCode(); });
    refreshRow->addWidget(newCode_);
    countdown_ = new ThemedLabel(QString(), Fonts::system(11.5), ThemeColor::muted, content);
    refreshRow->addWidget(countdown_);
    refreshRow->addStretch(1);
    column->addLayout(refreshRow);
    row->addLayout(column, 1);

    // Subscribed only once all the widgets that refresh() touches exist. Changes to other
    // properties are ignored; the server's snapshot carries the codes, the addresses and the
    // expiry time.
    observation_ = model_->observe([this](AppModel::Property property) {
        using P = AppModel::Property;
        if (property == P::server || property == P::allowNewDevices || property == P::allowBrowser ||
            property == P::pairingQR)
            refresh();
    });
    // The tick never asks for a new code. Once the expiry time has passed the text stays at 0:00
    // until the model's snapshot brings a later one.
    ticks_.setInterval(1000);
    connect(&ticks_, &QTimer::timeout, this, [this] { refreshCountdown(); });
    ticks_.start();
    // Both records of what is on show are still empty, so this first run fills in every text and
    // chip, without a fade.
    refresh();
}

// The order matters: pairing being off wins over the chosen code, so a ready browser code still
// gives way to the lock. Only the browser code has a readiness check.
PairingCard::Showing PairingCard::showing() const {
    if (!model_->allowNewDevices()) return Showing::lock;
    if (model_->pairingQR() == PairingQRKind::app) return Showing::appCode;
    return model_->browserReady() ? Showing::browserCode : Showing::placeholder;
}

// Checks the switch itself because it can be called without the button, which refresh() disables
// in the same case.
void PairingCard::requestNewCode() {
    if (!model_->allowNewDevices()) return;
    model_->newPairingCode();
}

QString PairingCard::countdownText() const { return countdown_->text(); }

QString PairingCard::subtitleText() const { return subtitle_->text(); }

// Returns the labels' rich text, so a bold word comes back with its tags: "Tap <b>Scan QR code</b>
// and point it at this screen."
QStringList PairingCard::stepTexts() const {
    QStringList texts;
    for (QLabel* step : steps_) texts << step->text();
    return texts;
}

// Reads the widgets on show, not the model, so it reports what the last showAddresses() built. A
// row of flow chips gives one entry per chip, the other kinds a single entry.
QStringList PairingCard::addressTexts() const {
    QStringList texts;
    for (int i = 0; i < addresses_->count(); ++i) {
        QWidget* w = addresses_->itemAt(i)->widget();
        if (auto* chips = dynamic_cast<FlowChips*>(w)) texts << chips->items();
        if (auto* chip = dynamic_cast<BrowserAddressChip*>(w)) texts << chip->text();
        if (auto* chip = dynamic_cast<TechChip*>(w)) texts << chip->text();
    }
    return texts;
}

void PairingCard::refreshCountdown() {
    const QString text = QString::fromStdString(pairingtexts::expiryText(model_->server().qrExpiresAt, now_()));
    // A label of fixed size changes its text without laying the page out again: the seconds tick
    // in room kept for the widest digits.
    const QSize room(int(std::ceil(Fonts::steadyWidth(countdown_->font(), text))) + 1,
                     QFontMetrics(countdown_->font()).height());
    // A fixed size is a minimum and a maximum, so both are compared. The size is set again only
    // when the room differs, as when 10:00 becomes 9:59 and a digit drops out; an ordinary tick
    // changes the text alone.
    if (countdown_->minimumSize() != room || countdown_->maximumSize() != room) countdown_->setFixedSize(room);
    countdown_->setText(text);
}

std::vector<QWidget*> PairingCard::codeParts() const { return {box_, subtitle_, stepsBlock_, addressBlock_}; }

// Every change of the model the card reads lands here, most of them changing nothing it shows (a
// device signing in, a stream's frame rate): only what differs from what is on show is redone.
void PairingCard::refresh() {
    const PairingQRKind kind = model_->pairingQR();
    // Also true on the first run, when shownKind_ is empty, so the texts get filled in. The fade
    // needs an earlier kind as well, and it has to start before anything below alters the parts it
    // covers.
    const bool otherKind = shownKind_ != kind;
    // The old look fades out over the new one; only a change of the chosen code animates.
    if (shownKind_ && otherKind)
        for (QWidget* part : codeParts()) CrossFade::over(part);
    shownKind_ = kind;

    const Showing now = showing();
    lock_->setVisible(now == Showing::lock);
    code_->setVisible(now == Showing::appCode || now == Showing::browserCode);
    placeholder_->setVisible(now == Showing::placeholder);
    const ServerSnapshot& server = model_->server();
    // The code view is given a text only while it is visible; behind the lock or the placeholder
    // it keeps the previous one, which is replaced here before it shows again.
    if (now == Showing::appCode) code_->setText(server.pairURL);
    if (now == Showing::browserCode) code_->setText(server.browserPairURL);

    // These texts depend on the kind alone, so a change of the server's snapshot skips them.
    if (otherKind) {
        const pairingtexts::Wording& words = pairingtexts::wording(kind);
        subtitle_->setText(QString::fromUtf8(words.subtitle.data(), qsizetype(words.subtitle.size())));
        for (size_t i = 0; i < steps_.size(); ++i)
            static_cast<Step*>(steps_[i]->parentWidget())->setText(words.steps[i]);
        caption_->setText(QString::fromUtf8(words.addressCaption.data(), qsizetype(words.addressCaption.size())));
        picker_->update();
    }
    // Compares kind and texts, so a snapshot that differs only in its expiry time leaves the chips
    // in place. An empty record differs from any value, which makes the first run build them.
    if (const Addresses shown = addresses(); shown != shownAddresses_) showAddresses(shown);

    newCode_->setEnabled(model_->allowNewDevices());
    // Called here too, so a new expiry time shows at once instead of at the next tick.
    refreshCountdown();
}

// Does not look at allowNewDevices itself: with the app code chosen, the addresses stay listed
// even while the box shows the lock. Every branch returns at least one text, which showAddresses()
// depends on when it takes the front one.
PairingCard::Addresses PairingCard::addresses() const {
    if (model_->pairingQR() == PairingQRKind::app) return {Addresses::Kind::flow, pairingtexts::addressItems(model_->server())};
    // The chip names what keeps browsers out in the placeholder's own words: the model's one answer.
    if (auto why = model_->browserUnavailableReason()) return {Addresses::Kind::note, {std::move(*why)}};
    return {Addresses::Kind::browserAddress, {model_->server().browserAddress}};
}

void PairingCard::showAddresses(const Addresses& shown) {
    shownAddresses_ = shown;
    clearLayout(addresses_);
    switch (shown.kind) {
        // Added without an alignment, so the chips get the column's full width to wrap in; the
        // single chips below are aligned left and keep their own width. The new widgets need no
        // parent, as adding them to the installed layout gives them the address block.
        case Addresses::Kind::flow: addresses_->addWidget(new FlowChips(shown.texts)); break;
        case Addresses::Kind::browserAddress:
            addresses_->addWidget(new BrowserAddressChip(shown.texts.front()), 0, Qt::AlignLeft);
            break;
        case Addresses::Kind::note: {
            auto* note = new TechChip(QString::fromStdString(shown.texts.front()), false);
            note->setWraps(true);
            addresses_->addWidget(note, 0, Qt::AlignLeft);
            break;
        }
    }
}

}  // namespace norvale
