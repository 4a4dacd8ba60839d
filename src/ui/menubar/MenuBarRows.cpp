/*
 * Builds the panel's rows, each composed in its constructor from labels, tiles and buttons that Qt
 * parents and layouts then hold. Approval and device rows share one card: the base constructor
 * lays out the tile, the two lines and the column, then the derived constructor fills them through
 * the protected setters and adds its control. At paint time the base asks the derived class for
 * the outline colour. Decisions on a card leave through callbacks passed to its constructor, while
 * the warning, pairing and command rows are buttons themselves, so their owner listens for the
 * click on the row.
 */
#include "ui/menubar/MenuBarRows.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "server/HostServer.hpp"
#include "ui/components/Button.hpp"
#include "ui/components/DisclosureChevron.hpp"
#include "ui/components/FittingLabel.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/components/IconTile.hpp"
#include "ui/menubar/MenuBarTexts.hpp"
#include "ui/theme/QtText.hpp"
#include "ui/components/SettingControls.hpp"
#include "ui/components/SymbolView.hpp"
#include "ui/theme/Symbols.hpp"
#include "ui/components/ThemedLabel.hpp"
#include "ui/components/TileRow.hpp"
#include "ui/components/OneLine.hpp"
#include "ui/components/PlainToolTip.hpp"

namespace norvale {

namespace {

// Shared by the list cards and the warning row, so that their corners match.
constexpr int rowRadius = 12;
constexpr int pairingRowHeight = 30, toggleRowHeight = 30, commandRowHeight = 28;
constexpr QSize miniSwitch{28, 16};

// The code a request carries, exactly as it is, on a Theme.surface2 chip.
class CodeChip : public ThemedLabel {
public:
    CodeChip(const QString& code, QWidget* parent)
        : ThemedLabel(code, Fonts::system(17, QFont::Bold), ThemeColor::text, parent) {
        // The margins lie inside rect(), which paintEvent() fills, so they become the chip's
        // padding: 8 at the sides, 3 above and below. The Fixed policy keeps a layout from
        // squeezing or stretching the chip away from its size hint.
        setContentsMargins(8, 3, 8, 3);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    // The inner braces end the first painter before the base class paints, since Qt allows one
    // active painter on a widget at a time. The fill has to come first, or it would cover the
    // text.
    void paintEvent(QPaintEvent* event) override {
        {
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
    // The spacing belongs to the whole row, so whatever the caller adds later also stands 10 from
    // its neighbour.
    row->setSpacing(10);
    auto* icon = new SymbolView(symbol, 13, tint, owner);
    // A fixed column lines the titles up whatever the width of the symbol.
    icon->setFixedWidth(20);
    row->addWidget(icon);
    row->addWidget(menuLabel(title, Fonts::system(13, QFont::Medium), ThemeColor::text, owner));
    // The stretch goes last: a chevron or switch added after this call is pushed to the trailing
    // edge.
    row->addStretch(1);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// A card of the list

MenuBarListRow::MenuBarListRow(int64_t id, ThemedColor tint, QMargins margins, QWidget* parent)
    : QWidget(parent), id_(id) {
    // The tile and the labels start blank and without a parent, then go to top_. A derived
    // constructor has to set symbol, name and subtitle itself. The outline cannot be asked for
    // here, because outline() is pure virtual until the derived object exists.
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(margins);
    column_->setSpacing(10);
    tile_ = new IconTile(QString(), tint, 32);
    // The texts take the room the control leaves, at least 16 pt before it.
    top_ = new TileRow(tile_, {.afterTile = 10, .betweenLines = 1, .beforeControls = 16}, this);
    name_ = FittingLabel::line(QString(), Fonts::system(13, QFont::DemiBold), ThemeColor::text);
    top_->addLine(name_);
    subtitle_ = FittingLabel::line(QString(), Fonts::system(11.5), ThemeColor::muted);
    top_->addLine(subtitle_);
    column_->addWidget(top_);
}

// This class keeps no second copy of the two texts, so the getters read them back from the labels.
QString MenuBarListRow::name() const { return name_->text(); }
QString MenuBarListRow::subtitle() const { return subtitle_->text(); }

void MenuBarListRow::setSymbol(const QString& symbol) {
    symbol_ = symbol;
    tile_->setSymbol(symbol);
}

void MenuBarListRow::setName(const QString& name) { name_->setText(name); }

void MenuBarListRow::setSubtitle(const QString& subtitle, ThemedColor color) {
    // The colour goes in as a function that resolves it when called, not as a fixed QColor, so the
    // label can ask again after a theme change. The capture is by value because the function
    // outlives this call.
    subtitle_->setColor([color] { return color.resolve(); });
    subtitle_->setText(subtitle);
}

void MenuBarListRow::addControl(QWidget* control) { top_->addControl(control); }

void MenuBarListRow::addBelow(QLayout* layout) { column_->addLayout(layout); }

// The outline is stroked after the fill so that the fill does not cover it. outline() is called on
// each paint, so the derived class can answer with the theme's present colour.
void MenuBarListRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    p.fillPath(Theme::roundedRect(box, rowRadius), Theme::surface());
    p.setPen(QPen(outline(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(Theme::hairline(box, rowRadius));
}

// ---------------------------------------------------------------------------------------------
// An approval request

MenuBarApprovalRow::MenuBarApprovalRow(const ApprovalRequest& request, std::function<void()> onDeny,
                                       std::function<void()> onAllow, QWidget* parent)
    : MenuBarListRow(request.id, ThemeColor::warn, {10, 10, 10, 10}, parent) {
    // The request is turned into texts once and not kept, and the row has no method to refresh
    // them, so changed details need a new row.
    setSymbol(Symbols::forPlatform(q(request.platform)));
    setName(oneLine(request.deviceName));
    if (request.outdatedApp)
        setSubtitle(QStringLiteral("Wants to connect \u00B7 app out of date"), ThemeColor::warn);
    else
        setSubtitle(QStringLiteral("Wants to connect"), ThemeColor::muted);
    code_ = new CodeChip(oneLine(request.sas), nullptr);
    addControl(code_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    deny_ = new Button(QStringLiteral("Deny"), SecondaryButtonStyle{false, ThemeColor::text}, this);
    allow_ = new Button(QStringLiteral("Allow"), PrimaryButtonStyle{false}, this);
    for (Button* b : {deny_, allow_}) {
        // Only a deliberate click decides: a stray Return or Space never lets a device in.
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Equal stretch factors and the Expanding policy split what the 8-point gap leaves: in a
        // width of 208, each button gets 100.
        buttons->addWidget(b, 1);
    }
    // The callbacks are connected as they are, with no test for an empty function, so both must be
    // callable. With the row as context, the connections end when it is destroyed.
    connect(deny_, &QAbstractButton::clicked, this, std::move(onDeny));
    connect(allow_, &QAbstractButton::clicked, this, std::move(onAllow));
    addBelow(buttons);
}

QString MenuBarApprovalRow::code() const { return code_->text(); }

QColor MenuBarApprovalRow::outline() const {
    // The theme's warn colour at 55 % opacity sets a waiting request apart from device rows, which
    // use the plain line colour.
    QColor stroke = Theme::warn();
    stroke.setAlphaF(0.55f);
    return stroke;
}

// ---------------------------------------------------------------------------------------------
// A signed-in device

MenuBarDeviceRow::MenuBarDeviceRow(const SessionSnapshot& session, std::function<void(int64_t)> onDisconnect,
                                   QWidget* parent)
    : MenuBarListRow(session.id, ThemeColor::signal, {8, 7, 8, 7}, parent) {
    disconnect_ = Button::icon(QStringLiteral("xmark"), IconButtonStyle{26, ThemeColor::muted}, 11);
    disconnect_->setFocusPolicy(Qt::NoFocus);
    // The click reports the id given at construction, which display() does not change. A row
    // therefore has to stay with one session: showing another in it would disconnect the wrong
    // device.
    connect(disconnect_, &QAbstractButton::clicked, this, [this, onDisconnect = std::move(onDisconnect)] {
        onDisconnect(id());
    });
    addControl(disconnect_);
    // Comes last because display() also writes to disconnect_, which must exist by then.
    display(session);
}

void MenuBarDeviceRow::display(const SessionSnapshot& session) {
    setSymbol(Symbols::forPlatform(q(session.platform)));
    setName(oneLine(session.name));
    setSubtitle(q(menubartexts::activityText(session)), ThemeColor::muted);
    // Built from name(), so it has to follow setName() and carries the one-line form of the name.
    help_ = QStringLiteral("Disconnect ") + name();
    // Qt may take a tooltip that looks like markup for rich text, and the name comes from a
    // device, hence plainToolTip(). The accessible name gets the string unchanged.
    disconnect_->setToolTip(plainToolTip(help_));
    disconnect_->setAccessibleName(help_);
}

QColor MenuBarDeviceRow::outline() const { return Theme::line(); }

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
    message_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(message_, 1);
    // A flexible gap that never shrinks below 4 pt.
    row->addSpacerItem(new QSpacerItem(4, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto* fix = new ThemedLabel(QStringLiteral("Fix"), Fonts::system(12, QFont::DemiBold), ThemeColor::signal, this);
    // "Fix" is a label, not a button of its own. Letting the mouse through makes a click on it
    // count as a click on the row, as with the message.
    fix->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(fix);
}

void MenuBarWarningRow::setMessage(const QString& message) { message_->setText(message); }
QString MenuBarWarningRow::message() const { return message_->text(); }

// QAbstractButton leaves paintEvent() pure virtual, so the row has to paint itself. It draws just
// the background, the same whether hovered or pressed, and the child widgets paint over it.
void MenuBarWarningRow::paintEvent(QPaintEvent*) {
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
    // The title sits in a child label, so the button has no text of its own for assistive tools to
    // read.
    setAccessibleName(title);
    addSymbolAndTitle(content(), this, QStringLiteral("qrcode"), ThemeColor::signal, title);
    chevron_ = new DisclosureChevron(this);
    content()->addWidget(chevron_);
}

MenuBarToggleRow::MenuBarToggleRow(const QString& symbol, const QString& title, Switch* control, QWidget* parent)
    : QWidget(parent) {
    setFixedHeight(toggleRowHeight);
    auto* row = new QHBoxLayout(this);
    // The same side margins as in MenuRowButton, so that symbol and switch line up with the
    // pairing row's symbol and chevron.
    row->setContentsMargins(8, 0, 8, 0);
    addSymbolAndTitle(row, this, symbol, ThemeColor::muted, title);
    // The caller creates the switch and hands it over: from here on the row is its parent and
    // deletes it. It must not be null.
    control->setParent(this);
    control->setFixedSize(miniSwitch);
    control->setAccessibleName(title);
    row->addWidget(control);
}

MenuBarCommandRow::MenuBarCommandRow(const QString& title, const QString& keys, QWidget* parent)
    : MenuRowButton(commandRowHeight, parent), keys_(keys) {
    setAccessibleName(title);
    content()->addWidget(menuLabel(title, Fonts::system(13, QFont::Medium), ThemeColor::text, this));
    content()->addStretch(1);
    // The keys are shown and remembered, but this row registers no shortcut for them. With blank
    // keys the label is still added and simply has nothing to draw.
    content()->addWidget(menuLabel(keys, Fonts::system(12), ThemeColor::muted, this));
}

}  // namespace norvale
