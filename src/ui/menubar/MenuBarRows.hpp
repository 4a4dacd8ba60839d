#pragma once
// The rows of the tray panel. In its list, an approval row shows who wants to connect, with the code
// the device shows, and decides on the spot (Deny, Allow); a device row shows one signed-in device
// with what it is doing and disconnects it. Texts from devices are one line of plain text each, cut
// with "…" where they would widen the panel. Below them: the permission warning, the row that opens
// the pairing area, the quick settings and the commands.
//
// Main thread only. Owned by the panel's list; each holds the id of its request or session.
#include <QAbstractButton>
#include <QMargins>
#include <cstdint>
#include <functional>

#include "ui/menubar/MenuRowButton.hpp"
#include "ui/theme/Theme.hpp"

class QLayout;
class QVBoxLayout;

namespace norvale {

struct ApprovalRequest;
struct SessionSnapshot;
class Button;
class DisclosureChevron;
class FittingLabel;
class IconTile;
class TileRow;
class Switch;
class ThemedLabel;

// One card of the panel's list: on Theme.surface inside a 1-pt outline, a 32-pt tile of the
// device's platform, its name and a line about it, and the row's control at the trailing edge.
class MenuBarListRow : public QWidget {
public:
    int64_t id() const { return id_; }
    const QString& symbol() const { return symbol_; }
    QString name() const;
    QString subtitle() const;

protected:
    MenuBarListRow(int64_t id, ThemedColor tint, QMargins margins, QWidget* parent);
    void setSymbol(const QString& symbol);
    void setName(const QString& name);
    void setSubtitle(const QString& subtitle, ThemedColor color);
    void addControl(QWidget* control);
    // What stands below the tile row, 10 pt under it.
    void addBelow(QLayout* layout);
    virtual QColor outline() const = 0;
    void paintEvent(QPaintEvent* event) override;

private:
    int64_t id_;
    QString symbol_;
    QVBoxLayout* column_;
    TileRow* top_;
    IconTile* tile_;
    FittingLabel* name_;
    FittingLabel* subtitle_;
};

// A device that wants to connect, with the code it shows, decided on the spot.
class MenuBarApprovalRow : public MenuBarListRow {
public:
    MenuBarApprovalRow(const ApprovalRequest& request, std::function<void()> onDeny, std::function<void()> onAllow,
                       QWidget* parent = nullptr);

    QString code() const;
    Button* deny() const { return deny_; }
    Button* allow() const { return allow_; }

protected:
    QColor outline() const override;

private:
    ThemedLabel* code_;
    Button* deny_;
    Button* allow_;
};

// A signed-in device, with what it is doing, disconnected by its button.
class MenuBarDeviceRow : public MenuBarListRow {
public:
    MenuBarDeviceRow(const SessionSnapshot& session, std::function<void(int64_t)> onDisconnect,
                     QWidget* parent = nullptr);

    // Shows what changed of the same session (its name, platform or activity).
    void display(const SessionSnapshot& session);
    Button* disconnect() const { return disconnect_; }
    // The button's help, "Disconnect " and the name, as the user reads it in its tooltip.
    const QString& help() const { return help_; }

protected:
    QColor outline() const override;

private:
    Button* disconnect_;
    QString help_;
};

// The panel's permission warning: the warning sign, the message (wrapped) and "Fix", on the soft
// warn fill and nothing else; the whole rectangle takes the click.
class MenuBarWarningRow : public QAbstractButton {
public:
    explicit MenuBarWarningRow(QWidget* parent = nullptr);

    void setMessage(const QString& message);
    QString message() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemedLabel* message_;
};

// The row that opens and closes the pairing area: the QR symbol, the title and the disclosure
// chevron, which the caller turns as the area opens.
class MenuBarPairingRow : public MenuRowButton {
public:
    explicit MenuBarPairingRow(const QString& title, QWidget* parent = nullptr);
    DisclosureChevron* chevron() const { return chevron_; }

private:
    DisclosureChevron* chevron_;
};

// A quick setting: its symbol, its title and a small switch. Not a button: only the switch acts.
class MenuBarToggleRow : public QWidget {
public:
    MenuBarToggleRow(const QString& symbol, const QString& title, Switch* control, QWidget* parent = nullptr);
};

// A command: its title and, at the trailing edge, the keys that do the same (none: nothing shown).
class MenuBarCommandRow : public MenuRowButton {
public:
    MenuBarCommandRow(const QString& title, const QString& keys, QWidget* parent = nullptr);
    const QString& keys() const { return keys_; }

private:
    QString keys_;
};

}  // namespace norvale
