/*
 * Builds the tray panel's column once and then keeps it in step with the model. The constructor
 * makes the sections, starts observing and runs the refresh methods for a first fill; later a
 * changed property reaches refresh(), which picks the methods that concern it. Where a change can
 * alter the height, the path ends in fitToContent(), which remeasures the sections. A new kind of
 * code or another session list goes through moveColumn(), so heightForWidth() reports heights
 * between the old and the new while the spring runs. The queries near the end read the same
 * widgets and row lists that the refreshes maintain.
 */
#include "ui/menubar/MenuBarPanel.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>
#include <cmath>
#include <tuple>
#include <utility>

#include "server/HostServer.hpp"
#include "ui/components/AppGlyph.hpp"
#include "ui/components/BrowserAddressChip.hpp"
#include "ui/components/BrowserQRPlaceholder.hpp"
#include "ui/components/Button.hpp"
#include "ui/components/ConnectedTile.hpp"
#include "ui/components/DisclosureChevron.hpp"
#include "ui/components/FittingLabel.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/menubar/MenuBarRows.hpp"
#include "ui/menubar/MenuBarTexts.hpp"
#include "ui/components/PairingQRPicker.hpp"
#include "ui/components/QRBox.hpp"
#include "ui/components/QRCodeView.hpp"
#include "ui/theme/QtText.hpp"
#include "ui/components/SettingControls.hpp"
#include "ui/components/ShellActions.hpp"
#include "ui/components/SpringReveal.hpp"
#include "ui/theme/SpringTransition.hpp"
#include "ui/components/StatusDot.hpp"
#include "ui/components/ThemedLabel.hpp"
#include "ui/components/OneLine.hpp"

namespace norvale {

namespace {

// The panel's measures, in points.
constexpr int glyphSide = 38;
constexpr int inUseDotShift = 3;
constexpr int qrSide = 208, qrPadding = 6;
constexpr qreal qrRadius = 18;
constexpr int hintWidth = 270;

const QString pairTitle = QStringLiteral("Pair a new device");
// Quotes the title of a switch made in makeToggles(); the two texts have to change together.
const QString turnedOffNote = QStringLiteral("New devices are turned off. Turn on \u201CAllow new devices\u201D to pair.");
const QString scanApp = QStringLiteral("Scan with the Ombrelune app on your phone");
const QString browserHint = QStringLiteral(
    "Scan with your phone\u2019s camera, or open this address in any browser on the same Wi\u2011Fi.");

// A section of the column: its own widget, holding a column of `spacing` inside `margins`.
std::pair<QWidget*, QVBoxLayout*> section(QWidget* panel, QMargins margins, int spacing) {
    auto* widget = new QWidget(panel);
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(margins);
    column->setSpacing(spacing);
    return {widget, column};
}

// The inset comes from the holder's margins, so the line gets 340 - 2 × 16 = 308 points of the
// panel's width.
QWidget* divider(QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->addWidget(new InsetDivider(0, holder));
    return holder;
}

}  // namespace

// `model` must not be null: it is used without a check from here on. `onOpen` may be empty, in
// which case the open command does nothing. The order of the body matters: the sections must exist
// before the refresh methods run, since those write straight into the widgets the make methods
// leave in the members.
MenuBarPanel::MenuBarPanel(std::shared_ptr<AppModel> model, bool startExpanded, std::function<void()> onOpen,
                           QWidget* parent)
    : QWidget(parent), model_(std::move(model)), onOpen_(std::move(onOpen)), showPairing_(startExpanded) {
    setFixedWidth(panelWidth);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    // The panel sets its own height (fitToContent); a minimum the layout imposed on the window
    // would keep it tall after a section has gone.
    column_->setSizeConstraint(QLayout::SetNoConstraint);

    QVBoxLayout* list = nullptr;
    std::tie(list_, list) = section(this, {10, 0, 10, 10}, 6);
    // Approvals and devices each have a column of their own inside the list, so one group can be
    // rebuilt and appended to while approvals still stand above devices.
    approvalRows_ = new QVBoxLayout;
    approvalRows_->setSpacing(6);
    deviceRows_ = new QVBoxLayout;
    deviceRows_->setSpacing(6);
    list->addLayout(approvalRows_);
    list->addLayout(deviceRows_);
    // The order here is the order on screen from top to bottom. fitToContent() walks the same
    // vector, so a section added to the column but not to this list would not be asked to measure
    // itself again.
    sections_ = {makeHeader(),     list_,           makeWarning(), divider(this), makePairing(),
                 divider(this),    makeToggles(),   divider(this), makeCommands()};
    for (QWidget* section : sections_) column_->addWidget(section);
    // Anything beyond the fitting height (a window manager's minimum) stays empty below the commands.
    column_->addStretch(1);

    // The step's value is ignored: fitToContent() leads to heightForWidth(), which reads the
    // distance travelled from the spring itself.
    columnMove_ = new SpringTransition(this, [this](qreal) { fitToContent(); });
    // Remembered before observing starts, so that the first notification is compared with the
    // state the first fill shows, and an unchanged session list or code kind does not set the
    // column moving.
    sessionIds_ = sessionIds();
    pairingQR_ = model_->pairingQR();

    observation_ = model_->observe([this](AppModel::Property property) { refresh(property); });
    refreshHeader();
    refreshWarning();
    refreshApprovals();
    refreshDevices();
    refreshList();
    refreshPairing();
    // Apart from this line the chevron is turned only by the reveal box's onMove callback, so its
    // starting angle is taken from the openness the box was built with.
    chevron_->setTurn(revealBox_->openness());
}

MenuBarPanel::~MenuBarPanel() = default;

// Leaves the texts empty and the dot in a provisional state; refreshHeader() fills them in from
// the model.
QWidget* MenuBarPanel::makeHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    // The glyph shows the connected dot while anyone is signed in. Its widget reaches 3 pt past the
    // glyph for the dot: padding and spacing give those points back, so the glyph itself stands
    // where a 38-pt glyph would.
    row->setContentsMargins(16, 16, 16, 14 - inUseDotShift);
    // With a shift of 3 the spacing is 9 and the bottom margin 11; adding the 3 points of the
    // wider glyph widget gives the intended 12 and 14.
    row->setSpacing(12 - inUseDotShift);
    glyph_ = new ConnectedTile(new AppGlyph(glyphSide), glyphSide, inUseDotShift, ThemeColor::bg, header);
    row->addWidget(glyph_, 0, Qt::AlignTop);

    auto* texts = new QWidget(header);
    // As tall as the glyph itself, with a stretch above and below the two lines, so the texts are
    // centred on the glyph and not on the larger widget that makes room for the dot. The fixed
    // height also means new texts do not change the header's height.
    texts->setFixedHeight(glyphSide);
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addStretch(1);
    title_ = FittingLabel::line(QString(), Fonts::system(14, QFont::DemiBold), ThemeColor::text, texts);
    column->addWidget(title_);
    auto* status = new QHBoxLayout;
    status->setSpacing(6);
    dot_ = new StatusDot(ThemeColor::ok, false, texts);
    status->addWidget(dot_, 0, Qt::AlignVCenter);
    detail_ = FittingLabel::line(QString(), Fonts::system(12), ThemeColor::muted, texts);
    status->addWidget(detail_, 1);
    column->addLayout(status);
    column->addStretch(1);
    row->addWidget(texts, 1, Qt::AlignTop);
    return header;
}

// Makes the section whatever the permissions are; refreshWarning() decides whether it shows and
// what it says.
QWidget* MenuBarPanel::makeWarning() {
    QVBoxLayout* column = nullptr;
    std::tie(warningSection_, column) = section(this, {10, 0, 10, 10}, 0);
    warningRow_ = new MenuBarWarningRow(warningSection_);
    connect(warningRow_, &QAbstractButton::clicked, this, [this] {
        // openMainWindow is a hook that may be unset; the click then does nothing.
        if (model_->openMainWindow) model_->openMainWindow(AppModel::SidebarItem::permissions);
    });
    column->addWidget(warningRow_);
    return warningSection_;
}

// The clickable row stays in place and only the content below it slides. showPairing_ is already
// set by the constructor's initialiser list, so the reveal box can be built open or closed to
// match.
QWidget* MenuBarPanel::makePairing() {
    auto [area, column] = section(this, {10, 8, 10, 8}, 10);

    pairingRow_ = new MenuBarPairingRow(pairTitle, area);
    chevron_ = pairingRow_->chevron();
    connect(pairingRow_, &QAbstractButton::clicked, this, [this] { togglePairing(); });
    column->addWidget(pairingRow_);

    revealBox_ = new SpringReveal(makePairingContent(), showPairing_, area);
    // The pairing area always has the panel's width less its padding.
    revealBox_->setContentWidth(panelWidth - 20);
    // The chevron's turn and the panel's height are both driven by the movement of the reveal box,
    // so the arrow, the content and the panel's edge stay together without a spring of their own.
    revealBox_->onMove([this](qreal openness) {
        chevron_->setTurn(openness);
        fitToContent();
    });
    column->addWidget(revealBox_);
    return area;
}

// Puts the alternatives into one column: the note for pairing turned off, the picker and code box,
// the lines for the app's code, and the address and hint for the browser's. refreshPairing() shows
// the ones that apply; a hidden widget takes no room in the layout, so no pages or rebuilding are
// needed.
QWidget* MenuBarPanel::makePairingContent() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 6);
    column->setSpacing(10);

    note_ = new ThemedLabel(turnedOffNote, Fonts::system(12), ThemeColor::muted, content);
    note_->setWordWrap(true);
    note_->setAlignment(Qt::AlignHCenter);
    note_->setContentsMargins(0, 8, 0, 8);
    column->addWidget(note_);

    picker_ = new PairingQRPicker(PairingQRPicker::Selection::of(model_), 200, content);
    column->addWidget(picker_, 0, Qt::AlignHCenter);

    auto* box = new QRBox({qrSide, qrRadius}, content);
    // The code and the placeholder share one box, and refreshPairing() shows at most one of them,
    // so swapping them leaves the box where it is. The code starts with an empty text and gets its
    // link there too.
    code_ = new QRCodeView(std::string(), true, QRCodeView::pairingInk(), Qt::white, box);
    placeholder_ = new BrowserQRPlaceholder(model_, true, box);
    box->place(code_, qrPadding);
    box->place(placeholder_, 0);
    codeBox_ = box;
    column->addWidget(box, 0, Qt::AlignHCenter);

    scanLine_ = new ThemedLabel(scanApp, Fonts::system(12, QFont::Medium), ThemeColor::text, content);
    column->addWidget(scanLine_, 0, Qt::AlignHCenter);
    auto* connectLabel = new ThemedLabel(QString(), Fonts::monospaced(11), ThemeColor::muted, content);
    // Makes the text selectable with the mouse, so it can be copied.
    connectLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    connectLabel->setCursor(Qt::IBeamCursor);
    connect_ = connectLabel;
    column->addWidget(connect_, 0, Qt::AlignHCenter);

    addressChip_ = new BrowserAddressChip(std::string(), content);
    column->addWidget(addressChip_, 0, Qt::AlignHCenter);
    hint_ = new QWidget(content);
    {
        auto* frame = new QHBoxLayout(hint_);
        // Centres a text column of hintWidth in the area: (340 - 20 - 270) / 2 = 25 points on each
        // side.
        const int side = (panelWidth - 20 - hintWidth) / 2;
        frame->setContentsMargins(side, 0, side, 0);
        auto* hint = new ThemedLabel(browserHint, Fonts::system(11.5), ThemeColor::muted, hint_);
        hint->setWordWrap(true);
        hint->setAlignment(Qt::AlignHCenter);
        frame->addWidget(hint);
    }
    column->addWidget(hint_);
    return content;
}

// Each switch is tied to a getter and setter pair of the model. A further switch also needs its
// property in refresh(), where the switches are told to repaint; otherwise a change made elsewhere
// would not reach it from this panel.
QWidget* MenuBarPanel::makeToggles() {
    auto [widget, column] = section(this, {10, 8, 10, 8}, 2);
    column->addWidget(toggleRow(QStringLiteral("Allow new devices"), QStringLiteral("person.badge.plus"),
                                &AppModel::allowNewDevices, &AppModel::setAllowNewDevices));
    column->addWidget(toggleRow(QStringLiteral("Keep computer awake"), QStringLiteral("cup.and.saucer"),
                                &AppModel::keepAwake, &AppModel::setKeepAwake));
    column->addWidget(toggleRow(QStringLiteral("Glowing edge"), QStringLiteral("light.max"), &AppModel::glowEnabled,
                                &AppModel::setGlowEnabled));
    return widget;
}

QWidget* MenuBarPanel::toggleRow(const QString& title, const QString& symbol, bool (AppModel::*get)() const,
                                 void (AppModel::*set)(bool)) {
    Switch* control = Switch::bound(model_, get, set);
    // Kept under its title for toggle(), and for refresh(), which repaints the switches without
    // knowing which setting each one stands for.
    toggles_.emplace_back(title, control);
    return new MenuBarToggleRow(symbol, title, control);
}

QWidget* MenuBarPanel::makeCommands() {
    auto [widget, column] = section(this, {10, 8, 10, 8}, 2);
    const QKeySequence openKeys(Qt::CTRL | Qt::Key_Comma), quitKeys(Qt::CTRL | Qt::Key_Q);
    // Named because the row's click and the keyboard shortcut share it, as they do `quit` below;
    // both ways in then do the same thing.
    auto open = [this] {
        if (onOpen_) onOpen_();
    };
    auto quit = [] { requestOrderlyQuit(); };
    column->addWidget(menuButton(QStringLiteral("Open Ombrelune\u2026"), openKeys.toString(QKeySequence::NativeText), open));
    column->addWidget(menuButton(QStringLiteral("Check for Updates\u2026"), QString(), [] { requestUpdateCheck(); }));
    column->addWidget(menuButton(QStringLiteral("Contact Support\u2026"), QString(), [this] {
        if (model_->openSupportWindow) model_->openSupportWindow();
    }));
    column->addWidget(menuButton(QStringLiteral("Quit Ombrelune"), quitKeys.toString(QKeySequence::NativeText), quit));
    // The keys work while the panel's window is the active one, as the rows show them.
    const std::pair<QKeySequence, std::function<void()>> bindings[] = {{openKeys, open}, {quitKeys, quit}};
    for (const auto& [keys, action] : bindings) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        // connect() stores its own copy of the action, so it is no matter that the table of
        // bindings ends with this method.
        connect(shortcut, &QShortcut::activated, this, action);
    }
    return widget;
}

// The button is made without a parent and gets one when the caller adds it to the section's
// column. The title doubles as the key for command() and shortcutText(), so two commands should
// not share one.
MenuRowButton* MenuBarPanel::menuButton(const QString& title, const QString& shortcut, std::function<void()> action) {
    auto* button = new MenuBarCommandRow(title, shortcut);
    connect(button, &QAbstractButton::clicked, this, std::move(action));
    commands_.emplace_back(title, button);
    return button;
}

// ---------------------------------------------------------------------------------------------
// Following the model

void MenuBarPanel::refresh(AppModel::Property property) {
    using P = AppModel::Property;
    // Most cases refresh in place. Only a different session list or a different kind of code goes
    // through moveColumn(); properties not named here leave the panel as it is.
    switch (property) {
        case P::server: {
            // The server's state feeds the header, the device rows, the list's visibility and the
            // pairing links, so these are refreshed together. Inside this case the lambda's name
            // hides the method's.
            auto refresh = [this] {
                refreshHeader();
                refreshDevices();
                refreshList();
                refreshPairing();
            };
            // A session signing in or out moves the column; a new activity text simply shows.
            std::vector<int64_t> ids = sessionIds();
            // Compares the order as well as the ids: going from 3, 5 to 5, 3 counts as another
            // list and moves the column, while a new activity text for session 3 does not.
            if (ids == sessionIds_) {
                refresh();
                break;
            }
            sessionIds_ = std::move(ids);
            // moveColumn() runs the change before it returns, so handing it this local lambda is
            // fine.
            moveColumn(refresh);
            break;
        }
        case P::approvals:
            refreshApprovals();
            refreshList();
            break;
        case P::screenRecordingGranted:
        case P::accessibilityGranted: refreshWarning(); break;
        case P::pairingQR:
            // The notification alone does not prove another kind was chosen; when the kind is the
            // one already shown, the area is refreshed without a move.
            if (model_->pairingQR() != pairingQR_) {
                pairingQR_ = model_->pairingQR();
                moveColumn([this] { refreshPairing(); });
                break;
            }
            refreshPairing();
            break;
        case P::allowNewDevices:
        case P::allowBrowser:
            refreshPairing();
            // No value is pushed into the switches: they are bound to the model, and a repaint is
            // all that is asked of them.
            for (auto& [title, control] : toggles_) control->update();
            break;
        case P::keepAwake:
        case P::glowEnabled:
            for (auto& [title, control] : toggles_) control->update();
            break;
        default: break;
    }
}

// The header counts as in use as soon as one session is authenticated. There is no fitToContent()
// here because the texts stand in a box of fixed height.
void MenuBarPanel::refreshHeader() {
    const bool inUse = !model_->server().authenticated().empty();
    glyph_->setConnected(inUse);
    title_->setText(q(model_->statusTitle()));
    detail_->setText(oneLine(model_->statusDetail()));
    dot_->setColor(model_->statusColor());
    dot_->setPulsing(inUse);
}

// A missing value means there is nothing to warn about: the whole section is hidden, its margins
// with it, and the message is emptied.
void MenuBarPanel::refreshWarning() {
    const auto warning = menubartexts::permissionWarning(model_->screenRecordingGranted(), model_->accessibilityGranted());
    warningSection_->setVisible(warning.has_value());
    warningRow_->setMessage(warning ? q(*warning) : QString());
    fitToContent();
}

void MenuBarPanel::refreshList() {
    list_->setVisible(menubartexts::showsDeviceList(model_->approvals(), model_->server()));
    fitToContent();
}

// Rows leave through deleteLater: the click that decides runs inside the row's own button.
void MenuBarPanel::refreshApprovals() {
    for (MenuBarApprovalRow* row : approvals_) {
        // Hidden at once because deleteLater() acts only when control is back in the event loop.
        // Until then the old rows are still in the layout, and visible ones would be counted in
        // the height beside their replacements.
        row->hide();
        row->deleteLater();
    }
    approvals_.clear();
    for (const ApprovalRequest& request : model_->approvals()) {
        std::weak_ptr<AppModel> weak = model_;
        // Makes one callback for each answer. Each holds its own copy of the request, so it does
        // not depend on the model's list staying as it is, and holds the model weakly, so a row
        // awaiting deletion neither keeps the model alive nor acts once it is gone.
        auto decide = [weak, request](bool allow) {
            return [weak, request, allow] {
                if (auto model = weak.lock()) model->decide(request, allow);
            };
        };
        auto* row = new MenuBarApprovalRow(request, decide(false), decide(true), list_);
        approvalRows_->addWidget(row);
        approvals_.push_back(row);
    }
}

// Updates the rows in place when the same sessions stand in the same order, and otherwise rebuilds
// them all. Keeping the widgets matters for activity texts, which can change while the pointer
// rests on a row or presses its button.
void MenuBarPanel::refreshDevices() {
    const std::vector<SessionSnapshot> sessions = model_->server().authenticated();
    // The sizes must be compared first: std::equal with three iterators trusts the second range to
    // be as long as the first, so three sessions against two rows would read past the end of
    // devices_.
    const bool sameRows = sessions.size() == devices_.size() &&
                          std::equal(sessions.begin(), sessions.end(), devices_.begin(),
                                     [](const SessionSnapshot& s, const MenuBarDeviceRow* row) { return s.id == row->id(); });
    if (sameRows) {
        for (size_t i = 0; i < sessions.size(); ++i) devices_[i]->display(sessions[i]);
        return;
    }
    for (MenuBarDeviceRow* row : devices_) {
        row->hide();
        row->deleteLater();
    }
    devices_.clear();
    std::weak_ptr<AppModel> weak = model_;
    for (const SessionSnapshot& session : sessions) {
        // The row hands back its session's id, so the callback needs no reference to the snapshot
        // it was built from, which goes away with this method.
        auto* row = new MenuBarDeviceRow(session, [weak](int64_t id) {
            if (auto model = weak.lock()) model->disconnect(id);
        }, list_);
        deviceRows_->addWidget(row);
        devices_.push_back(row);
    }
}

// Two conditions are at work. The note, the picker, the box and the app's lines follow the model's
// settings even while the area is collapsed; the code, the placeholder, the address and the hint
// follow pairingShows(), which is `nothing` when collapsed.
void MenuBarPanel::refreshPairing() {
    const PairingShows shows = pairingShows();
    const ServerSnapshot& server = model_->server();
    const bool allowed = model_->allowNewDevices();
    const bool browser = model_->pairingQR() == PairingQRKind::browser;
    note_->setVisible(!allowed);
    picker_->setVisible(allowed);
    picker_->update();
    codeBox_->setVisible(allowed);
    code_->setVisible(shows == PairingShows::appCode || shows == PairingShows::browserCode);
    placeholder_->setVisible(shows == PairingShows::placeholder);
    // Only a code about to show gets a new text; otherwise the view keeps its last link. That is
    // why shownLink() asks pairingShows() before reading it.
    if (shows == PairingShows::appCode) code_->setText(server.pairURL);
    if (shows == PairingShows::browserCode) code_->setText(server.browserPairURL);

    const auto line = menubartexts::connectLine(server);
    scanLine_->setVisible(allowed && !browser);
    connect_->setText(line ? q(*line) : QString());
    connect_->setVisible(allowed && !browser && line.has_value());
    addressChip_->setAddress(server.browserAddress);
    addressChip_->setVisible(shows == PairingShows::browserCode);
    hint_->setVisible(shows == PairingShows::browserCode);
    // The reveal box has to learn of its new content before the panel measures, since the pairing
    // section's height includes the box.
    revealBox_->contentChanged();
    fitToContent();
}

// The first condition that holds wins: a collapsed area shows nothing whatever the settings, and
// turned-off pairing shows the note whichever kind is chosen. With the area open, new devices
// allowed and the browser kind chosen, a browser side that is not ready gives the placeholder.
MenuBarPanel::PairingShows MenuBarPanel::pairingShows() const {
    if (!showPairing_) return PairingShows::nothing;
    if (!model_->allowNewDevices()) return PairingShows::note;
    if (model_->pairingQR() == PairingQRKind::app) return PairingShows::appCode;
    return model_->browserReady() ? PairingShows::browserCode : PairingShows::placeholder;
}

// The flag is flipped first because pairingShows() reads it during the refresh. The height then
// follows the reveal box through onMove, not moveColumn(), so there is no cross-fade.
void MenuBarPanel::togglePairing() {
    showPairing_ = !showPairing_;
    // The content is laid out for what it will show before it starts to slide.
    refreshPairing();
    revealBox_->setShown(showPairing_);
}

qreal MenuBarPanel::pairingProgress() const { return revealBox_->openness(); }

std::vector<int64_t> MenuBarPanel::sessionIds() const {
    std::vector<int64_t> ids;
    for (const SessionSnapshot& session : model_->server().authenticated()) ids.push_back(session.id);
    return ids;
}

void MenuBarPanel::moveColumn(const std::function<void()>& change) {
    // Taken before the change, which may already resize the panel. If an earlier move is still
    // running, this is the height reached so far: a move from 500 to 560 interrupted at 530 goes
    // on from 530 without a jump.
    const int from = height();
    // Has to come before the change, as it is the old look that fades out.
    CrossFade* fade = CrossFade::inside(this);
    change();
    if (!fade) return;  // nobody sees it: the new look stands at once
    // Rows made by the change stack above the picture; it goes back on top.
    fade->raise();
    // Set before the restart, because the spring's steps read it through heightForWidth().
    heightFrom_ = from;
    columnMove_->restart();
}

bool MenuBarPanel::columnMoving() const { return columnMove_->running(); }

void MenuBarPanel::fitToContent() {
    // A section's layout keeps the heights it measured until the section says it changed; a row
    // shown or hidden deep inside does not say so by itself.
    for (QWidget* section : sections_) section->updateGeometry();
    // Drops the column's own cached totals as well, so that followColumn() works from fresh
    // measurements.
    column_->invalidate();
    followColumn();
}

void MenuBarPanel::followColumn() {
    updateGeometry();
    // On its own the panel is its window: it keeps its fitting height itself. In a popup, the popup's
    // layout reads the new size hint.
    if (isWindow()) resize(panelWidth, heightForWidth(panelWidth));
}

// ---------------------------------------------------------------------------------------------
// Queries

bool MenuBarPanel::showsDeviceList() const { return !list_->isHidden(); }
// These queries use isHidden(), not isVisible(): a child is not visible until its window is shown,
// while isHidden() tells what setVisible() last asked for, so the answers also hold for a panel
// that is not on screen.
bool MenuBarPanel::showsWarning() const { return !warningSection_->isHidden(); }
QString MenuBarPanel::warningText() const { return showsWarning() ? warningRow_->message() : QString(); }
QAbstractButton* MenuBarPanel::warningRow() const { return showsWarning() ? warningRow_ : nullptr; }

MenuRowButton* MenuBarPanel::pairingRow() const { return pairingRow_; }

// The whole title must match, the ellipsis included: "Check for Updates" without it finds nothing.
MenuRowButton* MenuBarPanel::command(const QString& title) const {
    for (const auto& [name, button] : commands_)
        if (name == title) return button;
    return nullptr;
}

// Empty both for an unknown title and for a command that has no keys.
QString MenuBarPanel::shortcutText(const QString& title) const {
    for (const auto& [name, button] : commands_)
        if (name == title) return button->keys();
    return QString();
}

Switch* MenuBarPanel::toggle(const QString& title) const {
    for (const auto& [name, control] : toggles_)
        if (name == title) return control;
    return nullptr;
}

// Lists approvals before devices, as the column does. The fields are filled by position, so the
// order must follow Row's declaration; an approval has no help and a device no code.
std::vector<MenuBarPanel::Row> MenuBarPanel::rows() const {
    std::vector<Row> rows;
    for (const MenuBarApprovalRow* row : approvals_)
        rows.push_back({Row::Kind::approval, row->id(), row->name(), row->subtitle(), row->symbol(), row->code(), QString()});
    for (const MenuBarDeviceRow* row : devices_) {
        rows.push_back({Row::Kind::device, row->id(), row->name(), row->subtitle(), row->symbol(), QString(),
                        row->help()});
    }
    return rows;
}

// Searches the approvals only, as disconnectButton() searches the devices only, so an approval and
// a session with equal ids are not confused.
Button* MenuBarPanel::denyButton(int64_t id) const {
    for (const MenuBarApprovalRow* row : approvals_)
        if (row->id() == id) return row->deny();
    return nullptr;
}

Button* MenuBarPanel::allowButton(int64_t id) const {
    for (const MenuBarApprovalRow* row : approvals_)
        if (row->id() == id) return row->allow();
    return nullptr;
}

Button* MenuBarPanel::disconnectButton(int64_t id) const {
    for (const MenuBarDeviceRow* row : devices_)
        if (row->id() == id) return row->disconnect();
    return nullptr;
}

std::string MenuBarPanel::shownLink() const {
    const PairingShows shows = pairingShows();
    return shows == PairingShows::appCode || shows == PairingShows::browserCode ? code_->text() : std::string();
}

// Goes by the label's own hidden flag, which does not depend on whether the area is expanded: with
// the app's code chosen and a line to show, the text is returned for a collapsed area too.
QString MenuBarPanel::connectText() const { return connect_->isHidden() ? QString() : connect_->text(); }

// ---------------------------------------------------------------------------------------------
// Size and painting

int MenuBarPanel::fittingHeight() const {
    // The column is always laid out at the panel's own width.
    return column_->hasHeightForWidth() ? column_->totalHeightForWidth(panelWidth) : column_->totalSizeHint().height();
}

// The width asked about is ignored, since the panel's width is fixed.
int MenuBarPanel::heightForWidth(int) const {
    // At rest the column has travelled all the way: the fitting height itself.
    const int fitting = fittingHeight();
    // The spring does not exist until the constructor has built the sections, and a layout may ask
    // for the height before that.
    if (!columnMove_) return fitting;
    // From 500 to a fitting height of 620, a quarter of the way gives 500 + 120 × 0.25 = 530. The
    // target is measured on each call, so content that changes during a move redirects it.
    return int(std::lround(heightFrom_ + (fitting - heightFrom_) * columnMove_->travelled()));
}

QSize MenuBarPanel::sizeHint() const { return {panelWidth, heightForWidth(panelWidth)}; }

bool MenuBarPanel::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // Only the panel's own size follows here: asking the sections again would post the next request
    // to the panel, a layout pass after another for as long as it is shown.
    if (event->type() == QEvent::LayoutRequest) followColumn();
    // While the height moves up to a taller column, the column keeps its own height and the panel's
    // edge cuts it, rather than every row being squeezed for a moment.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize) {
        const int fitting = fittingHeight();
        // With the panel at 530 and a fitting height of 560, the column is laid out at 560 and its
        // last 30 points are cut off. A panel taller than its column needs no such step: the
        // stretch at the end takes the rest.
        if (height() < fitting) column_->setGeometry(QRect(0, 0, panelWidth, fitting));
    }
    return handled;
}

void MenuBarPanel::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), Theme::bg()); }

}  // namespace norvale
