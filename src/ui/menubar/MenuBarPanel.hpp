#pragma once
// The panel that drops down from the tray icon: in one 340-pt column, the host's status, the
// pending approval requests (decided on the spot) and the signed-in devices (each with its own
// disconnect), a warning while a permission is missing, the pairing area that expands in place
// into the pairing code, three quick settings and four commands. The tray popup and the snapshot
// renderer both show it; it takes its fitting height at its fixed width (sizeHint), and follows
// every change of the model: another kind of pairing code or another list of signed-in sessions
// moves the whole column on the theme's spring, anything else shows at once.
//
// It reads only the model and acts only through it: its settings, decide(), openMainWindow and
// openSupportWindow, and the host server the model's services hold (disconnecting one session).
// The rest goes through the functions it is given: open the main window, quit (by default the
// application's orderly stop) and check for updates. Texts from devices and the network are one
// line of plain text, cut with "…" where they would widen the panel.
//
// Main thread only. Owned by its parent (the tray popup) or by whoever renders it; holds the model.
// The only state of its own is whether the pairing area is expanded, each row's hover, and what the
// column showed last (the code's kind and the sessions' ids) so that it knows when to move.
#include <QAbstractButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "app/AppModel.hpp"
#include "ui/menubar/MenuRowButton.hpp"

class QLabel;
class QVBoxLayout;

namespace norvale {

class BrowserAddressChip;
class Button;
class ConnectedTile;
class DisclosureChevron;
class FittingLabel;
class MenuBarApprovalRow;
class MenuBarCommandRow;
class MenuBarDeviceRow;
class MenuBarPairingRow;
class MenuBarWarningRow;
class PairingQRPicker;
class QRCodeView;
class SpringReveal;
class SpringTransition;
class StatusDot;
class Switch;

class MenuBarPanel : public QWidget {
public:
    static constexpr int panelWidth = 340;

    // "Quit" and "Check for Updates…" go to the shell's actions (ShellActions); `onOpen` opens the
    // main window from the panel's place.
    MenuBarPanel(std::shared_ptr<AppModel> model, bool startExpanded, std::function<void()> onOpen,
                 QWidget* parent = nullptr);
    ~MenuBarPanel() override;

    // What the panel shows now, for the tests and the snapshot renderer.
    bool showPairing() const { return showPairing_; }
    // 0 collapsed, 1 expanded; between while the spring runs (a little past 1 as it overshoots).
    qreal pairingProgress() const;
    // Whether the column is on its way, on the spring, from its old look and height to a new one
    // (after another kind of pairing code or another list of signed-in sessions).
    bool columnMoving() const;
    bool showsDeviceList() const;
    bool showsWarning() const;
    QString warningText() const;
    QAbstractButton* warningRow() const;
    MenuRowButton* pairingRow() const;
    // The command row titled `title`; null when there is none.
    MenuRowButton* command(const QString& title) const;
    QString shortcutText(const QString& title) const;
    // The switch of the quick setting titled `title`; null when there is none.
    Switch* toggle(const QString& title) const;

    struct Row {
        enum class Kind { approval, device } kind;
        int64_t id;
        QString name;
        QString subtitle;  // "Wants to connect…" or the activity text
        QString symbol;
        QString code;      // approvals only
        QString help;      // the disconnect button's, devices only
    };
    std::vector<Row> rows() const;
    // The buttons of the row with that id; null when the row is not there.
    Button* denyButton(int64_t id) const;
    Button* allowButton(int64_t id) const;
    Button* disconnectButton(int64_t id) const;

    enum class PairingShows { nothing, note, appCode, browserCode, placeholder };
    PairingShows pairingShows() const;
    // The link the shown code carries; empty when no code shows.
    std::string shownLink() const;
    QString connectText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeWarning();
    QWidget* makePairing();
    QWidget* makePairingContent();
    QWidget* makeToggles();
    QWidget* makeCommands();
    QWidget* toggleRow(const QString& title, const QString& symbol, bool (AppModel::*get)() const,
                       void (AppModel::*set)(bool));
    MenuRowButton* menuButton(const QString& title, const QString& shortcut, std::function<void()> action);

    void refresh(AppModel::Property property);
    void refreshHeader();
    void refreshWarning();
    void refreshList();
    void refreshApprovals();
    void refreshDevices();
    void refreshPairing();
    void togglePairing();
    void fitToContent();
    // The panel's own size takes the column's as it is laid out now.
    void followColumn();
    // Runs `change` and lets the column follow it on the spring: the old look fades out over the
    // new one while the height moves from the old to the new.
    void moveColumn(const std::function<void()>& change);
    std::vector<int64_t> sessionIds() const;
    int fittingHeight() const;

    std::shared_ptr<AppModel> model_;
    std::shared_ptr<AppModel::Observer> observation_;
    std::function<void()> onOpen_;
    bool showPairing_;
    SpringTransition* columnMove_ = nullptr;
    int heightFrom_ = 0;
    std::vector<int64_t> sessionIds_;
    PairingQRKind pairingQR_;

    QVBoxLayout* column_ = nullptr;
    std::vector<QWidget*> sections_;
    ConnectedTile* glyph_ = nullptr;
    FittingLabel* title_ = nullptr;
    StatusDot* dot_ = nullptr;
    FittingLabel* detail_ = nullptr;

    QWidget* list_ = nullptr;
    QVBoxLayout* approvalRows_ = nullptr;
    QVBoxLayout* deviceRows_ = nullptr;
    std::vector<MenuBarApprovalRow*> approvals_;
    std::vector<MenuBarDeviceRow*> devices_;

    QWidget* warningSection_ = nullptr;
    MenuBarWarningRow* warningRow_ = nullptr;

    MenuBarPairingRow* pairingRow_ = nullptr;
    DisclosureChevron* chevron_ = nullptr;
    SpringReveal* revealBox_ = nullptr;
    QLabel* note_ = nullptr;
    PairingQRPicker* picker_ = nullptr;
    QWidget* codeBox_ = nullptr;
    QRCodeView* code_ = nullptr;
    QWidget* placeholder_ = nullptr;
    QLabel* scanLine_ = nullptr;
    QLabel* connect_ = nullptr;
    BrowserAddressChip* addressChip_ = nullptr;
    QWidget* hint_ = nullptr;

    std::vector<std::pair<QString, Switch*>> toggles_;
    std::vector<std::pair<QString, MenuBarCommandRow*>> commands_;
};

}  // namespace norvale
