#pragma once
// The host's tray item: the menu-bar icon in the desktop's tray (StatusNotifierItem, else XEmbed),
// in its in-use form exactly while a device is signed in. A left click toggles the menu-bar panel, a
// frameless popup placed at the icon (else near the pointer), opening downward from a tray at the top
// of the screen and upward from one at the bottom. Trays that never deliver left clicks still get a
// context menu with Open and Quit.
//
// Main thread only. Owned by the desktop application for the life of the process; it observes the
// model, which it holds strongly as the views do.
#include <QElapsedTimer>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>

namespace norvale {

class AppModel;

class MenuBarExtra : public QObject {
public:
    // The panel's content, made on the first click; `onOpen` hides the popup, then opens the main window.
    using PanelFactory = std::function<QWidget*(std::shared_ptr<AppModel> model, std::function<void()> onOpen)>;

    // Room between the icon (or pointer) and the popup.
    static constexpr int gap = 4;

    MenuBarExtra(std::shared_ptr<AppModel> model, PanelFactory makePanel, std::function<void()> onOpen,
                 QObject* parent = nullptr);
    ~MenuBarExtra() override;

    // Whether the desktop offers a tray now.
    static bool trayAvailable();
    // Puts the icon in the tray.
    void show();
    // Gives the tray the icon again, for a new appearance: the idle icon's colour follows it, and a
    // tray that took the icon as pixels (a StatusNotifierItem host) keeps the old ones until then.
    void refreshIcon();

    void togglePanel();
    // The popup window, once made; visible while open.
    QWidget* panelWindow() const { return popup_; }
    QSystemTrayIcon& trayIcon() { return tray_; }

    // Where the popup's top-left corner goes: centred on `anchor` (the icon; the pointer when the
    // tray does not say where its icon is), below it, or above it when it sits in the lower half of
    // `available`, and kept inside `available`.
    static QPoint popupPosition(QRect anchor, QSize popup, QRect available);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateIcon();
    void openPanel();
    // Gives the popup the panel's size.
    void fitPopup();

    std::shared_ptr<AppModel> model_;
    PanelFactory makePanel_;
    std::function<void()> onOpen_;
    QSystemTrayIcon tray_;
    QMenu menu_;
    QPointer<QWidget> popup_;
    QPointer<QWidget> panel_;
    // Where the popup opened from, and the screen area it stays inside, while it is open.
    QRect anchor_;
    QRect available_;
    std::shared_ptr<void> subscription_;
    bool shownInUse_ = false;
    // A click on the icon while the popup is open first closes the popup as a click outside it; that
    // same click must not open it again.
    QElapsedTimer sinceClosed_;
};

}  // namespace norvale
