/*
 * Shows one of two pages, waiting with a code to scan or connected with the device's name, and
 * swaps them as the model changes. current() condenses the model into a Shown value; rebuild()
 * compares it with the last one and, if it differs, replaces the whole page through buildWaiting
 * or buildConnected. Pages are not updated in place, so pointers such as badge_ and finishButton_
 * are valid only for the present page. The readers at the end find their widgets by searching that
 * page.
 */
#include "ui/onboarding/PairStep.hpp"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "kit/AddressText.hpp"
#include "ui/components/ActivitySpinner.hpp"
#include "ui/components/BrowserAddressChip.hpp"
#include "ui/components/BrowserQRPlaceholder.hpp"
#include "ui/components/Button.hpp"
#include "ui/components/CircleBadge.hpp"
#include "ui/components/FittingLabel.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/onboarding/OnboardingSteps.hpp"
#include "ui/components/PairingQRPicker.hpp"
#include "ui/theme/QtText.hpp"
#include "ui/theme/SpringTransition.hpp"
#include "ui/components/QRCodeView.hpp"
#include "ui/components/TechChip.hpp"
#include "ui/components/ThemedLabel.hpp"
#include "ui/components/RunDetached.hpp"
#include "ui/components/OneLine.hpp"

namespace norvale {
namespace {

constexpr int kPanel = 210;
constexpr int kPanelPadding = 8;
constexpr qreal kPanelRadius = 22;
constexpr int kColumnWidth = 250;

// The first descendant of that C++ type: our widgets carry no meta-object of their own, so Qt's
// findChild cannot tell them apart.
template <typename T> T* findKind(const QWidget* root) {
    // Null before the first page is built; callers then get their empty result.
    if (!root) return nullptr;
    for (QWidget* child : root->findChildren<QWidget*>())
        if (auto* hit = dynamic_cast<T*>(child)) return hit;
    return nullptr;
}

ThemedLabel* caption(const QString& text, QWidget* parent) {
    return new ThemedLabel(text, Fonts::tracked(10, QFont::DemiBold, 0.6, true), ThemeColor::muted, parent);
}

}  // namespace

PairStep::PairStep(std::shared_ptr<AppModel> model, std::function<void()> finish, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), finish_(std::move(finish)) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(40, 0, 40, 0);
    layout_->setSpacing(0);
    // These are the properties that lead to a rebuild. A value added to Shown from another
    // property would need that property here, or the page would go stale.
    observation_ = model_->observe([this](AppModel::Property p) {
        using P = AppModel::Property;
        if (p == P::server || p == P::pairingQR || p == P::allowBrowser || p == P::hostName) rebuild();
    });
    rebuild();
}

// The observer captures this object, so it must be gone before the step is.
PairStep::~PairStep() { model_->removeObserver(observation_.get()); }

// Offers only the first address, and nothing while the server has no address or no port.
std::optional<std::string> PairStep::manualAddress(const ServerSnapshot& server) {
    if (server.addresses.empty() || !server.port) return std::nullopt;
    return addresstext::withPort(server.addresses.front(), *server.port);
}

// Elides before escaping: the width is then measured on the visible characters, and the cut cannot
// fall inside an entity. "R&D" is measured as three characters and only then becomes "R&amp;D".
// The escaping is needed because the label reads this text as rich text. The font is the label's
// size in bold, to match the <b> around the name.
QString PairStep::tapHostText(const QString& hostName, int nameWidth) {
    const QString name =
        QFontMetricsF(Fonts::system(12.5, QFont::Bold)).elidedText(hostName, Qt::ElideRight, nameWidth);
    return QStringLiteral("No camera handy? Tap <b>%1</b> in the app instead and confirm the 6-digit code here.")
        .arg(name.toHtmlEscaped());
}

// Once a device is signed in only the name is filled in. The link, address and code kind stay at
// their defaults, so changes to them do not rebuild the connected page. The name is that of the
// first authenticated device.
PairStep::Shown PairStep::current() const {
    const ServerSnapshot& server = model_->server();
    Shown s;
    const auto signedIn = server.authenticated();
    s.connected = !signedIn.empty();
    if (s.connected) {
        s.name = signedIn.front().name;
        return s;
    }
    s.kind = model_->pairingQR();
    s.browserReady = model_->browserReady();
    // The two kinds of code carry different links, so a change of kind changes the code even when
    // the server stays the same.
    s.qr = s.kind == PairingQRKind::browser ? server.browserPairURL : server.pairURL;
    s.browserAddress = server.browserAddress;
    s.manual = manualAddress(server);
    s.hostName = model_->hostName();
    return s;
}

// The order matters: the fade is taken from the old page while it still shows, then that page is
// removed, the new one built, and the fade raised above it.
void PairStep::rebuild() {
    const Shown shown = current();
    // Server notices that change nothing shown end here, so the page with its spinner and picker
    // is left alone.
    if (shown_ && *shown_ == shown) return;
    // Also true for a first build that is already connected, but the badge does not pop then,
    // because the step is not yet visible in its constructor.
    const bool becameConnected = shown.connected && !(shown_ && shown_->connected);
    // Another kind of code, or the step turning between waiting and connected, fades over from the
    // old look; a new link or address of the same code simply shows.
    CrossFade* fade = nullptr;
    if (shown_ && content_ && (shown_->connected != shown.connected || shown_->kind != shown.kind))
        fade = CrossFade::over(content_);
    shown_ = shown;
    connected_ = shown.connected;
    if (content_) {
        layout_->removeWidget(content_);
        // Hidden at once so that the two pages never show together, but deleted later, since the
        // change may have been set off by a control on this page, such as the code picker.
        content_->hide();
        content_->deleteLater();
    }
    // The old badge goes with its page, and only buildConnected makes a new one. popIn below can
    // rely on it because becameConnected implies that page.
    badge_ = nullptr;
    content_ = shown.connected ? buildConnected(shown) : buildWaiting(shown);
    layout_->addWidget(content_);
    // The new page was created after the fade and would otherwise be stacked over it.
    if (fade) fade->raise();
    if (becameConnected && isVisible()) badge_->popIn();
}

// Both pages get their button here, so "Done" and "Finish later" do the same thing, and
// finishButton_ is replaced along with the page.
Button* PairStep::makeFinishButton(const QString& title, ButtonStyle style, QWidget* page) {
    finishButton_ = new Button(title, style, page);
    connect(finishButton_, &QAbstractButton::clicked, this, [this] {
        runDetached(finish_);
    });
    return finishButton_;
}

// Equal stretches at the top and bottom keep the block centred vertically at any height.
QWidget* PairStep::buildConnected(const Shown& shown) {
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);
    badge_ = new CircleBadge(120, ThemeColor::ok, 0.12, page);
    badge_->setSymbol(QStringLiteral("checkmark.circle.fill"), 64, ThemeColor::ok);
    column->addWidget(badge_, 0, Qt::AlignHCenter);
    column->addSpacing(18);
    // A device's name: one plain line, cut rather than widening the step.
    auto* title = new FittingLabel(Fonts::tracked(26, QFont::Bold, -0.6), 1.0, page);
    title->setColor([] { return Theme::text(); });
    title->setText(QStringLiteral("Connected to ") + oneLine(shown.name));
    column->addWidget(title, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    auto* detail = centredParagraph(QStringLiteral("Tap, scroll and type on your phone. The glowing edge shows when "
                                                   "a device is in control."),
                                    14, ThemeColor::muted, 440, page);
    column->addWidget(detail, 0, Qt::AlignHCenter);
    column->addSpacing(26);
    column->addWidget(makeFinishButton(QStringLiteral("Done"), PrimaryButtonStyle{.large = true}, page), 0,
                      Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

// Builds the page for either kind of code; the kind decides the subtitle, the code, the text and
// which address is offered.
QWidget* PairStep::buildWaiting(const Shown& shown) {
    const bool browser = shown.kind == PairingQRKind::browser;
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(30);
    column->addWidget(
        new StepHeader(QStringLiteral("qrcode.viewfinder"), QStringLiteral("Pair your first device"),
                       browser ? QStringLiteral("Point your phone’s camera at this code to use Ombrelune in its browser.")
                               : QStringLiteral("Open Ombrelune on your phone and scan this code."),
                       page),
        0, Qt::AlignHCenter);
    column->addSpacing(22);

    auto* row = new QHBoxLayout;
    row->setSpacing(26);
    row->addStretch(1);
    auto* panel = new CodeCard(kPanelRadius, true, page);
    // The card is 210 + 2 * 8 = 226 points square and has no layout, so the code is placed by hand
    // 8 points in from each edge.
    panel->setFixedSize(kPanel + 2 * kPanelPadding, kPanel + 2 * kPanelPadding);
    const QRect slot(kPanelPadding, kPanelPadding, kPanel, kPanel);
    // Only the browser kind can lack a code: until the browser side is ready, the placeholder
    // takes the code's place and the address block below is left out.
    if (browser && !shown.browserReady) {
        (new BrowserQRPlaceholder(model_, false, panel))->setGeometry(slot);
    } else {
        (new QRCodeView(shown.qr, true, QRCodeView::pairingInk(), Qt::white, panel))->setGeometry(slot);
    }
    row->addWidget(panel, 0, Qt::AlignVCenter);

    auto* instructions = new QWidget(page);
    instructions->setFixedWidth(kColumnWidth);
    // columnTexts() picks out its labels by this name, so the two must change together.
    instructions->setObjectName(QStringLiteral("instructions"));
    auto* steps = new QVBoxLayout(instructions);
    steps->setContentsMargins(0, 0, 0, 0);
    steps->setSpacing(14);
    steps->addWidget(new PairingQRPicker(PairingQRPicker::Selection::of(model_), 200, instructions), 0, Qt::AlignLeft);
    auto* waiting = new QHBoxLayout;
    waiting->setSpacing(10);
    waiting->addWidget(new ActivitySpinner(14, ThemeColor::muted, instructions));
    waiting->addWidget(new ThemedLabel(QStringLiteral("Waiting for your phone…"), Fonts::system(14, QFont::DemiBold),
                                       ThemeColor::text, instructions));
    waiting->addStretch(1);
    steps->addLayout(waiting);
    auto* text = new ThemedLabel(QString(), Fonts::system(12.5), ThemeColor::muted, instructions);
    text->setWordWrap(true);
    text->setObjectName(QStringLiteral("ways"));
    steps->addWidget(text);
    // Adds a caption with its chip close beneath. The caption is a direct child of `instructions`,
    // which is what makes columnTexts() report it.
    const auto block = [&](const QString& title, QWidget* chip) {
        auto* box = new QVBoxLayout;
        box->setSpacing(4);
        box->addWidget(caption(title, instructions));
        box->addWidget(chip, 0, Qt::AlignLeft);
        steps->addLayout(box);
    };
    if (browser) {
        text->setText(QStringLiteral("No app needed. Scan with your phone’s camera, or open this address in any "
                                     "browser on the same Wi‑Fi."));
        if (shown.browserReady)
            block(QStringLiteral("BROWSER ADDRESS"), new BrowserAddressChip(shown.browserAddress, instructions));
    } else {
        // Needed for the bold host name in tapHostText.
        text->setTextFormat(Qt::RichText);
        text->setText(tapHostText(q(shown.hostName)));
        // Left out when there is no address or port, rather than shown empty.
        if (shown.manual) block(QStringLiteral("MANUAL ADDRESS"), new TechChip(q(*shown.manual), true, instructions));
    }
    row->addWidget(instructions, 0, Qt::AlignVCenter);
    row->addStretch(1);
    // Gives `row` its owner; it was created without a parent, while its widgets already belong to
    // the page.
    column->addLayout(row);
    column->addStretch(1);

    column->addWidget(makeFinishButton(QStringLiteral("Finish later"), SecondaryButtonStyle{.large = true}, page), 0,
                      Qt::AlignHCenter);
    column->addSpacing(18);
    return page;
}

// Empty on the connected page and while the placeholder stands in for the code.
std::string PairStep::qrText() const {
    const auto* code = findKind<QRCodeView>(content_);
    return code ? code->text() : std::string();
}

bool PairStep::showsPlaceholder() const {
    return findKind<BrowserQRPlaceholder>(content_) != nullptr;
}

QString PairStep::subtitle() const {
    const auto* header = findKind<StepHeader>(content_);
    return header ? header->subtitle() : QString();
}

// Lists the labels first and the chips after them, so a chip's text does not follow its own
// caption. The host hint comes back with its markup, as set on the label. Before the first page
// the list is empty.
QStringList PairStep::columnTexts() const {
    QStringList texts;
    if (!content_) return texts;
    for (const QLabel* label : content_->findChildren<QLabel*>()) {
        // Takes only labels placed directly in the column, leaving out any that belong to a
        // control inside it.
        if (!label->parentWidget() || label->parentWidget()->objectName() != QLatin1String("instructions")) continue;
        texts << label->text();
    }
    for (QWidget* child : content_->findChildren<QWidget*>())
        if (const auto* chip = dynamic_cast<TechChip*>(child)) texts << chip->text();
    return texts;
}

QString PairStep::connectedTitle() const {
    const auto* title = findKind<FittingLabel>(content_);
    return title ? title->text() : QString();
}

}  // namespace norvale
