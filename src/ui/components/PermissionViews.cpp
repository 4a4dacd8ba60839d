/*
 * Builds permission rows and the screen recording help out of themed labels, badges and buttons. A
 * row passes its tile, heading and detail up through PermissionTileRow to TileRow, then adds one
 * trailing control chosen by whether the permission holds. Everything is decided in the
 * constructors and nothing here updates a view afterwards, so a changed permission needs a newly
 * built row. Clicks leave through the caller's action or through a weakly held model.
 */
#include "ui/components/PermissionViews.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "services/PermissionSteps.hpp"
#include "ui/components/Badge.hpp"
#include "ui/components/Button.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/components/IconTile.hpp"
#include "ui/components/SymbolView.hpp"
#include "ui/theme/Theme.hpp"
#include "ui/components/ThemedLabel.hpp"

namespace norvale {

PermissionTileRow::PermissionTileRow(const QString& symbol, ThemedColor tint, const QString& title, QWidget* badge,
                                     const QString& detail, QWidget* parent)
    : TileRow(new IconTile(symbol, tint, 36), {QMargins(14, 14, 14, 14), 14, 3, 24, 0}, parent) {
    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(new ThemedLabel(title, Fonts::system(14, QFont::DemiBold), ThemeColor::text, this));
    // A null badge is allowed and leaves the title alone on its line; the stretch after it keeps
    // title and badge together at the left.
    if (badge) heading->addWidget(badge);
    heading->addStretch(1);
    addLine(heading);
    addLine(ThemedLabel::paragraph(detail, Fonts::system(12), ThemeColor::muted, this));
}

PermissionRow::PermissionRow(const QString& symbol, const QString& title, const QString& detail, bool granted,
                             std::function<void()> action, QWidget* parent)
    : PermissionTileRow(symbol, granted ? ThemeColor::ok : ThemeColor::warn, title,
                        new Badge(granted ? QStringLiteral("Allowed") : QStringLiteral("Not allowed"),
                                  granted ? ThemeColor::ok : ThemeColor::warn, true),
                        detail, parent) {
    // Exactly one trailing control is added. With granted true, button_ keeps its null default, so
    // callers of button() must check the result.
    if (granted) {
        addControl(new SymbolView(QStringLiteral("checkmark.circle.fill"), 22, ThemeColor::ok, this));
    } else {
        button_ = new Button(QStringLiteral("Open Settings"), PrimaryButtonStyle{}, this);
        // The action runs without a check, so the caller must pass a callable one: invoking an
        // empty std::function throws. With the row as context object, the connection ends when the
        // row is destroyed.
        connect(button_, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
        addControl(button_);
    }
}

ScreenRecordingHelp::ScreenRecordingHelp(std::shared_ptr<AppModel> model, bool compact, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (compact) {
        auto* text = ThemedLabel::paragraph(QStringLiteral("Don’t see Ombrelune allowed? Click Ask Again, or check that "
                                                           "Ombrelune runs in your desktop session with access to its display."),
                                            Fonts::system(11.5), ThemeColor::muted, this);
        text->setAlignment(Qt::AlignHCenter);
        column->addWidget(text);
    } else {
        column->addWidget(ThemedLabel::paragraph(QStringLiteral("Still not allowed?"), Fonts::system(12.5, QFont::DemiBold),
                                                 ThemeColor::text, this));
        // The length is passed explicitly, so the conversion does not rely on a terminating NUL.
        // The result is spliced into the middle of a sentence below, so the steps must read as a
        // clause without a closing full stop.
        const QString steps = QString::fromUtf8(PermissionSteps::screenRecording.data(),
                                                qsizetype(PermissionSteps::screenRecording.size()));
        column->addWidget(ThemedLabel::paragraph(QStringLiteral("Click Ask Again. If it’s still missing, ") + steps +
                                                     QStringLiteral(", or show it in the file manager and start it from there."),
                                                 Fonts::system(12), ThemeColor::muted, this));
    }
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // In compact form this stretch balances the one after the buttons and centres the pair,
    // matching the centred text above; otherwise the trailing stretch alone pushes them to the
    // left.
    if (compact) buttons->addStretch(1);
    auto* again = new Button(QStringLiteral("Ask Again"), SecondaryButtonStyle{}, this);
    auto* reveal = new Button(QStringLiteral("Show in the file manager"), SecondaryButtonStyle{}, this);
    // The handlers outlive this constructor, so they capture a weak pointer: the view does not
    // keep the model alive, and a click after the model is gone does nothing.
    const std::weak_ptr<AppModel> weak = model;
    connect(again, &QAbstractButton::clicked, this, [weak] { if (auto m = weak.lock()) m->askScreenRecordingAgain(); });
    connect(reveal, &QAbstractButton::clicked, this, [weak] { if (auto m = weak.lock()) m->revealAppInFinder(); });
    buttons->addWidget(again);
    buttons->addWidget(reveal);
    buttons->addStretch(1);
    column->addLayout(buttons);
}

}  // namespace norvale
