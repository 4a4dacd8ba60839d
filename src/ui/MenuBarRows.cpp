/*
 * Builds the rows of the menu: approval requests, connected devices, the permission warning, and
 * the pairing, toggle and command rows. Each constructor composes its child widgets once, and
 * clicks leave through callbacks or the button's own signal. Device names and approval codes pass
 * through menubartexts::oneLine before they are shown. The approval, device and warning rows paint
 * their own background, with theme colours read at each paint, and the children draw on top of it.
 */
#include "ui/MenuBarRows.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "server/HostServer.hpp"
#include "ui/Button.hpp"
#include "ui/DisclosureChevron.hpp"
#include "ui/FittingLabel.hpp"
#include "ui/Fonts.hpp"
#include "ui/IconTile.hpp"
#include "ui/MenuBarTexts.hpp"
#include "ui/QtText.hpp"
#include "ui/SettingControls.hpp"
#include "ui/SymbolView.hpp"
#include "ui/Symbols.hpp"
#include "ui/ThemedLabel.hpp"

namespace norvale {

namespace {

constexpr int rowRadius = 12;
constexpr int pairingRowHeight = 30, toggleRowHeight = 30, commandRowHeight = 28;
constexpr QSize miniSwitch{28, 16};

// A list row: a 32-pt tile 10 pt from two lines of text (name and what it is about), and its control
// at least 16 pt after them.
TileRow::Measures listRow(QMargins margins) {
    // Only the margins differ between callers: the approval row passes none, as its column already
    // keeps 10 pt around everything, while the device row passes 8, 7, 8, 7.
    return {.margins = margins, .afterTile = 10, .betweenLines = 1, .beforeControls = 16};
}

// A rounded card behind one list row: Theme.surface with a 1-pt outline in `stroke` inside its edge.
void paintRowCard(QWidget& row, const QColor& stroke) {
    // Opens a painter on the row itself, so it may be called only from that row's paintEvent.
    QPainter p(&row);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(row.rect());
    p.fillPath(Theme::roundedRect(box, rowRadius), Theme::surface());
    p.setPen(QPen(stroke, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(Theme::hairline(box, rowRadius));
}

// The code a request carries, exactly as it is, on a Theme.surface2 chip.
class CodeChip : public ThemedLabel {
public:
    CodeChip(const QString& code, QWidget* parent)
        : ThemedLabel(code, Fonts::system(17, QFont::Bold), ThemeColor::text, parent) {
        setContentsMargins(8, 3, 8, 3);
        // The layout may neither stretch nor squeeze the chip, so the code keeps its full width
        // beside a long name.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            // The block ends this painter before the base class paints the text on the same
            // widget.
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.fillPath(Theme::roundedRect(QRectF(rect()), 8), Theme::surface2());
        }
        ThemedLabel::paintEvent(event);
    }
};

// A menu row's label: clicks go through it to the row.
ThemedLabel* menuLabel(const QString& text, QFont font, ThemeColor color, QWidget* row) {
    auto* label = new ThemedLabel(text, std::move(font), color, row);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// A menu row's symbol in its 20-pt column and its title, 10 pt apart, then room up to what follows.
void addSymbolAndTitle(QHBoxLayout* row, QWidget* owner, const QString& symbol, ThemeColor tint, const QString& title) {
    // The spacing belongs to the layout, so it also applies to the chevron or switch that the
    // caller adds afterwards.
    row->setSpacing(10);
    auto* icon = new SymbolView(symbol, 13, tint, owner);
    // Symbols differ in width; a fixed column makes the titles of rows with the same margins start
    // at the same place.
    icon->setFixedWidth(20);
    row->addWidget(icon);
    row->addWidget(menuLabel(title, Fonts::system(13, QFont::Medium), ThemeColor::text, owner));
    // Takes up the spare width, which pushes whatever is added next to the right edge.
    row->addStretch(1);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// An approval request

MenuBarApprovalRow::MenuBarApprovalRow(const ApprovalRequest& request, std::function<void()> onDeny,
                                       std::function<void()> onAllow, QWidget* parent)
    : QWidget(parent), id_(request.id), symbol_(Symbols::forPlatform(q(request.platform))) {
    // Two tiers: the tile, name, subtitle and code above, the two buttons below.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(10);
    auto* top = new TileRow(new IconTile(symbol_, ThemeColor::warn, 32), listRow({}), this);
    name_ = FittingLabel::line(menubartexts::oneLine(request.deviceName), Fonts::system(13, QFont::DemiBold),
                               ThemeColor::text);
    top->addLine(name_);
    // An outdated app changes only the wording and the colour of this line; both buttons stay
    // available.
    subtitle_ = FittingLabel::line(request.outdatedApp ? QStringLiteral("Wants to connect \u00B7 app out of date")
                                                       : QStringLiteral("Wants to connect"),
                                   Fonts::system(11.5), request.outdatedApp ? ThemeColor::warn : ThemeColor::muted);
    top->addLine(subtitle_);
    code_ = new CodeChip(menubartexts::oneLine(request.sas), nullptr);
    top->addControl(code_);
    column->addWidget(top);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    deny_ = new Button(QStringLiteral("Deny"), SecondaryButtonStyle{false, ThemeColor::text}, this);
    allow_ = new Button(QStringLiteral("Allow"), PrimaryButtonStyle{false}, this);
    for (Button* b : {deny_, allow_}) {
        // Only a deliberate click decides: a stray Return or Space never lets a device in.
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Equal stretch shares the width: a 300-pt row leaves 300 - 20 - 8 = 272 for the buttons,
        // 136 each.
        buttons->addWidget(b, 1);
    }
    // With the row as context, both connections end when it is destroyed. A click changes nothing
    // in the row itself, it only calls back.
    connect(deny_, &QAbstractButton::clicked, this, std::move(onDeny));
    connect(allow_, &QAbstractButton::clicked, this, std::move(onAllow));
    column->addLayout(buttons);
}

// These read the labels, not the request, so the name and the code come back as oneLine left them.
QString MenuBarApprovalRow::name() const { return name_->text(); }
QString MenuBarApprovalRow::subtitle() const { return subtitle_->text(); }
QString MenuBarApprovalRow::code() const { return code_->text(); }

void MenuBarApprovalRow::paintEvent(QPaintEvent*) {
    QColor stroke = Theme::warn();
    stroke.setAlphaF(0.55f);
    paintRowCard(*this, stroke);
}

// ---------------------------------------------------------------------------------------------
// A signed-in device

MenuBarDeviceRow::MenuBarDeviceRow(const SessionSnapshot& session, std::function<void(int64_t)> onDisconnect,
                                   QWidget* parent)
    : TileRow(new IconTile(QString(), ThemeColor::signal, 32), listRow({8, 7, 8, 7}), parent), id_(session.id) {
    // The cast holds because the initializer above passes an IconTile to the base class; changing
    // that argument means changing this line too.
    tile_ = static_cast<IconTile*>(tile());
    // The labels and the tile's symbol start empty. display() fills them at the end of the
    // constructor, and later updates take the same path.
    name_ = FittingLabel::line(QString(), Fonts::system(13, QFont::DemiBold), ThemeColor::text);
    addLine(name_);
    activity_ = FittingLabel::line(QString(), Fonts::system(11.5), ThemeColor::muted);
    addLine(activity_);
    disconnect_ = Button::icon(QStringLiteral("xmark"), IconButtonStyle{26, ThemeColor::muted}, 11);
    disconnect_->setFocusPolicy(Qt::NoFocus);
    // Passes the id taken at construction, so the callback does not depend on a snapshot that may
    // have aged.
    connect(disconnect_, &QAbstractButton::clicked, this, [this, onDisconnect = std::move(onDisconnect)] {
        onDisconnect(id_);
    });
    addControl(disconnect_);
    display(session);
}

// Refreshes what is shown but leaves id_ alone. The snapshot must therefore belong to the session
// the row was made for, or the button would disconnect a different one from the one named.
void MenuBarDeviceRow::display(const SessionSnapshot& session) {
    symbol_ = Symbols::forPlatform(q(session.platform));
    tile_->setSymbol(symbol_);
    name_->setText(menubartexts::oneLine(session.name));
    activity_->setText(q(menubartexts::activityText(session)));
    // Built from the name label, so the name has to be set first. The button shows only an icon,
    // and this text is also what a screen reader announces.
    disconnect_->setToolTip(QStringLiteral("Disconnect ") + name_->text());
    disconnect_->setAccessibleName(disconnect_->toolTip());
}

QString MenuBarDeviceRow::name() const { return name_->text(); }
QString MenuBarDeviceRow::activity() const { return activity_->text(); }

void MenuBarDeviceRow::paintEvent(QPaintEvent*) { paintRowCard(*this, Theme::line()); }

// ---------------------------------------------------------------------------------------------
// The permission warning

MenuBarWarningRow::MenuBarWarningRow(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    row->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 13, ThemeColor::warn, this));
    message_ = new ThemedLabel(QString(), Fonts::system(12, QFont::Medium), ThemeColor::text, this);
    message_->setWordWrap(true);
    // The whole row is the button: the message and "Fix" let clicks through, so "Fix" needs no
    // handler of its own.
    message_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The stretch gives the wrapping message the width left over by its neighbours.
    row->addWidget(message_, 1);
    // A flexible gap that never shrinks below 4 pt.
    row->addSpacerItem(new QSpacerItem(4, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto* fix = new ThemedLabel(QStringLiteral("Fix"), Fonts::system(12, QFont::DemiBold), ThemeColor::signal, this);
    fix->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(fix);
}

// The row is built with an empty message, so it has no explanation to show until this is called.
void MenuBarWarningRow::setMessage(const QString& message) { message_->setText(message); }
QString MenuBarWarningRow::message() const { return message_->text(); }

void MenuBarWarningRow::paintEvent(QPaintEvent*) {
    // QAbstractButton leaves painting entirely to its subclass. Only the tinted background is
    // drawn here, with no outline; the symbol and the labels are child widgets that paint
    // themselves.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = Theme::warn();
    fill.setAlphaF(0.12f);
    p.fillPath(Theme::roundedRect(QRectF(rect()), rowRadius), fill);
}

// ---------------------------------------------------------------------------------------------
// The menu sections

MenuBarPairingRow::MenuBarPairingRow(const QString& title, QWidget* parent)
    : MenuRowButton(pairingRowHeight, parent) {
    // The title sits in a child label and is not the button's own text, so a screen reader needs
    // it set here.
    setAccessibleName(title);
    addSymbolAndTitle(content(), this, QStringLiteral("qrcode"), ThemeColor::signal, title);
    chevron_ = new DisclosureChevron(this);
    content()->addWidget(chevron_);
}

MenuBarToggleRow::MenuBarToggleRow(const QString& symbol, const QString& title, Switch* control, QWidget* parent)
    : QWidget(parent) {
    setFixedHeight(toggleRowHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    addSymbolAndTitle(row, this, symbol, ThemeColor::muted, title);
    // The switch comes from the caller, but from here on the row owns it and deletes it. A pointer
    // kept by the caller is good only while the row lives.
    control->setParent(this);
    // A 16-pt switch in a 30-pt row leaves 7 pt above and below.
    control->setFixedSize(miniSwitch);
    control->setAccessibleName(title);
    row->addWidget(control);
}

MenuBarCommandRow::MenuBarCommandRow(const QString& title, const QString& keys, QWidget* parent)
    : MenuRowButton(commandRowHeight, parent), keys_(keys) {
    setAccessibleName(title);
    content()->addWidget(menuLabel(title, Fonts::system(13, QFont::Medium), ThemeColor::text, this));
    content()->addStretch(1);
    // The keys are only shown and kept in keys_; nothing in this constructor binds them as a
    // shortcut.
    content()->addWidget(menuLabel(keys, Fonts::system(12), ThemeColor::muted, this));
}

}  // namespace norvale
