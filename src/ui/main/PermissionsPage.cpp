/*
 * Builds a fixed title, tip and stretch once, then swaps a single card between them whenever the
 * model's permission state changes. The constructor lays out the fixed parts, subscribes to the
 * model and calls rebuild(), which reads the current flags and creates every row afresh instead of
 * updating the old ones. Button clicks go the other way, as requests to the model, and their
 * results come back through the observer. Pointers from screenRow(), inputRow() and help()
 * therefore hold only until the next rebuild.
 */
#include "ui/main/PermissionsPage.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/components/Button.hpp"
#include "ui/components/Card.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/components/SectionTitle.hpp"
#include "ui/components/SettingControls.hpp"
#include "ui/components/SymbolView.hpp"
#include "ui/theme/SpringTransition.hpp"
#include "ui/theme/Theme.hpp"
#include "ui/components/ThemedLabel.hpp"

namespace norvale {

PermissionsPage::PermissionsPage(std::shared_ptr<AppModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    page_ = new QVBoxLayout(this);
    page_->setContentsMargins(0, 0, 0, 0);
    page_->setSpacing(18);
    page_->addWidget(new SectionTitle(
        QStringLiteral("Permissions"),
        QStringLiteral("The system asks you to allow these once. Ombrelune checks them continuously, so this page "
                       "updates as soon as you change them in Settings."),
        this));
    auto* tip = new QHBoxLayout;
    tip->setContentsMargins(6, 0, 6, 0);
    tip->setSpacing(10);
    tip->addWidget(new SymbolView(QStringLiteral("info.circle"), 13, ThemeColor::muted, this), 0, Qt::AlignTop);
    tip->addWidget(ThemedLabel::paragraph(QStringLiteral("If Ombrelune is already allowed but still shows as missing, quit "
                                                         "it and start it again from your desktop session. The system "
                                                         "sometimes needs that after an update."),
                                          Fonts::system(12), ThemeColor::muted, this),
                   1);
    page_->addLayout(tip);
    page_->addStretch(1);
    observation_ = model_->observe([this](AppModel::Property p) {
        using P = AppModel::Property;
        // These three flags are the ones rebuild() reads; a row that depends on another property
        // needs it added here, or it goes stale.
        if (p == P::screenRecordingGranted || p == P::screenRecordingAsked || p == P::accessibilityGranted) rebuild();
    });
    // Runs after the title and tip are in place, because rebuild() inserts the card by its
    // position between them.
    rebuild();
}

// The observer captures a bare `this`, and others may share the model and keep it alive after the
// page, so it is removed here.
PermissionsPage::~PermissionsPage() { model_->removeObserver(observation_.get()); }

void PermissionsPage::rebuild() {
    // On screen, the card's old look (tints, badges, buttons, the help) fades out over the new one.
    CrossFade::over(card_);
    // Null on the first call. Later the old card is hidden at once but deleted from the event
    // loop, since a click on one of its own buttons may have led here.
    if (card_) {
        page_->removeWidget(card_);
        card_->hide();
        card_->deleteLater();
    }
    // The old help goes with its card, and a new one is made only under the condition below, so
    // help() must not keep the old pointer.
    help_ = nullptr;
    const std::weak_ptr<AppModel> weak = model_;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    screen_ = new PermissionRow(
        QStringLiteral("rectangle.dashed.badge.record"), QStringLiteral("Screen Recording"),
        QStringLiteral("Lets your phone see this computer’s screen. Ombrelune only captures while a device is "
                       "streaming. On Linux this means Ombrelune can open and read your X display."),
        model_->screenRecordingGranted(), [weak] { if (auto m = weak.lock()) m->requestScreenRecording(); }, content);
    column->addWidget(screen_);
    // Asked but not granted shows the help; once granted turns true, the next rebuild leaves it
    // out.
    if (model_->screenRecordingAsked() && !model_->screenRecordingGranted()) {
        help_ = new ScreenRecordingHelp(model_, false, content);
        auto* indent = new QHBoxLayout;
        indent->setContentsMargins(64, 0, 14, 14);
        indent->addWidget(help_);
        column->addLayout(indent);
    }
    column->addWidget(new InsetDivider(64, content));
    input_ = new PermissionRow(
        QStringLiteral("accessibility"), QStringLiteral("Accessibility"),
        QStringLiteral("Lets taps, scrolling and typing from your phone control the pointer and keyboard. On Linux "
                       "this means the X server offers the XTest extension."),
        model_->accessibilityGranted(), [weak] { if (auto m = weak.lock()) m->requestAccessibility(); }, content);
    column->addWidget(input_);
    column->addWidget(new InsetDivider(64, content));

    auto* network = new PermissionTileRow(QStringLiteral("wifi"), ThemeColor::ok, QStringLiteral("Local Network"), nullptr,
                                          QStringLiteral("Lets phones on your Wi‑Fi find and reach this computer. If a "
                                                         "firewall asks, allow Ombrelune’s ports."),
                                          content);
    auto* open = new Button(QStringLiteral("Open Settings"), SecondaryButtonStyle{}, network);
    connect(open, &QAbstractButton::clicked, this, [weak] {
        if (auto m = weak.lock()) m->openLocalNetworkSettings();
    });
    network->addControl(open);
    column->addWidget(network);

    card_ = Card::card(content, 6, ThemeColor::surface, this);
    // With the old card removed, the title is item 0 and the tip item 1, so inserting at 1 puts
    // the card between them.
    page_->insertWidget(1, card_);
}

}  // namespace norvale
