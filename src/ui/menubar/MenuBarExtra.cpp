/*
 * Keeps a tray icon in step with the model and shows a popup at it. The popup and its panel are
 * made on the first opening and then reused; each opening fits the size, finds the icon and only
 * then places the window. An event filter on the popup notes when it hides, which togglePanel uses
 * to ignore the click that closed it, and refits it when its layout asks.
 */
#include "ui/menubar/MenuBarExtra.hpp"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "app/AppModel.hpp"
#include "ui/menubar/MenuBarIcon.hpp"
#include "ui/components/ShellActions.hpp"

namespace norvale {

namespace {
// Longer than a click takes to close the popup and reach the icon, shorter than two deliberate clicks.
constexpr qint64 reopenGuardMs = 250;
}

MenuBarExtra::MenuBarExtra(std::shared_ptr<AppModel> model, PanelFactory makePanel, std::function<void()> onOpen,
                           QObject* parent)
    : QObject(parent), model_(std::move(model)), makePanel_(std::move(makePanel)), onOpen_(std::move(onOpen)) {
    shownInUse_ = model_->inUse();
    tray_.setIcon(MenuBarIcon::make(shownInUse_));
    tray_.setToolTip(MenuBarIcon::accessibilityDescription(shownInUse_));

    menu_.addAction(QStringLiteral("Open Ombrelune"), this, [this] {
        // Calling an empty std::function throws, so a missing handler is skipped.
        if (onOpen_) onOpen_();
    });
    menu_.addSeparator();
    menu_.addAction(QStringLiteral("Quit Ombrelune"), this, [] { requestOrderlyQuit(); });
    tray_.setContextMenu(&menu_);

    connect(&tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Other activations, such as a middle or double click, are ignored.
        if (reason == QSystemTrayIcon::Trigger) togglePanel();
    });

    // A notification that arrives after this object is gone finds a null pointer and does nothing.
    QPointer<MenuBarExtra> self(this);
    subscription_ = model_->observe([self](AppModel::Property property) {
        if (self && property == AppModel::Property::server) self->updateIcon();
    });
}

// The popup has no parent, so nothing else deletes it; the panel goes with it as its child. Before
// the first opening this deletes null, which is harmless.
MenuBarExtra::~MenuBarExtra() { delete popup_.data(); }

bool MenuBarExtra::trayAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void MenuBarExtra::show() { tray_.show(); }

void MenuBarExtra::refreshIcon() { tray_.setIcon(MenuBarIcon::make(shownInUse_)); }

void MenuBarExtra::updateIcon() {
    const bool inUse = model_->inUse();
    if (inUse == shownInUse_) return;
    shownInUse_ = inUse;
    tray_.setIcon(MenuBarIcon::make(inUse));
    tray_.setToolTip(MenuBarIcon::accessibilityDescription(inUse));
}

void MenuBarExtra::togglePanel() {
    if (popup_ && popup_->isVisible()) {
        popup_->hide();
        return;
    }
    // With the popup hidden at 0 ms, a click at 40 ms is dropped and one at 400 ms opens it.
    // Before the first close the timer is invalid and nothing is held back.
    if (sinceClosed_.isValid() && sinceClosed_.elapsed() < reopenGuardMs) return;
    openPanel();
}

void MenuBarExtra::openPanel() {
    if (!popup_) {
        popup_ = new QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
        popup_->setWindowTitle(QStringLiteral("Ombrelune panel"));
        popup_->setAttribute(Qt::WA_TranslucentBackground);
        auto* layout = new QVBoxLayout(popup_);
        layout->setContentsMargins(0, 0, 0, 0);
        // The popup takes the panel's own size itself (fitPopup), while open too: a layout's minimum
        // would keep it tall, a blank band below the commands, after a section has gone.
        layout->setSizeConstraint(QLayout::SetNoConstraint);
        QPointer<QWidget> popup = popup_;
        auto onOpen = [popup, open = onOpen_] {
            if (popup) popup->hide();
            if (open) open();
        };
        panel_ = makePanel_(model_, onOpen);
        layout->addWidget(panel_);
        popup_->installEventFilter(this);
    }
    // Comes before the placing, which needs the final size.
    fitPopup();
    anchor_ = tray_.geometry();
    if (!anchor_.isValid() || anchor_.isEmpty()) anchor_ = QRect(QCursor::pos(), QSize(1, 1));
    const QScreen* screen = QGuiApplication::screenAt(anchor_.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    available_ = screen ? screen->availableGeometry() : QRect(anchor_.topLeft(), popup_->size());
    popup_->move(popupPosition(anchor_, popup_->size(), available_));
    popup_->show();
}

bool MenuBarExtra::eventFilter(QObject* watched, QEvent* event) {
    if (watched == popup_ && event->type() == QEvent::Hide) sinceClosed_.start();
    // The panel asks for another size through its layout.
    if (watched == popup_ && event->type() == QEvent::LayoutRequest && popup_->isVisible()) fitPopup();
    return QObject::eventFilter(watched, event);
}

void MenuBarExtra::fitPopup() {
    if (!popup_ || !panel_) return;
    const QSize wanted = panel_->sizeHint();
    // Leaves an already fitting popup unmoved.
    if (wanted == popup_->size()) return;
    popup_->setFixedSize(wanted);
    // A popup that opened upward keeps its bottom edge at the icon.
    if (popup_->isVisible()) popup_->move(popupPosition(anchor_, popup_->size(), available_));
}

// For a 24-pixel icon at (1000, 1050), a 300 by 400 popup and an area of 1920 by 1040 from the
// origin, 1062 > 520 means upward: x is 862, and y is 646, clamped to 640.
QPoint MenuBarExtra::popupPosition(QRect anchor, QSize popup, QRect available) {
    // QRect::center() rounds down a pixel on even sizes: the middle of a 24-pixel icon is 12 in.
    const bool upward = anchor.y() + anchor.height() / 2 > available.y() + available.height() / 2;
    int x = anchor.x() + anchor.width() / 2 - popup.width() / 2;
    int y = upward ? anchor.top() - gap - popup.height() : anchor.bottom() + 1 + gap;
    // The inner max keeps the upper bound from falling below the lower, which std::clamp does not
    // allow; a popup wider than the area starts at its left edge.
    x = std::clamp(x, available.left(), std::max(available.left(), available.right() + 1 - popup.width()));
    y = std::clamp(y, available.top(), std::max(available.top(), available.bottom() + 1 - popup.height()));
    return {x, y};
}

}  // namespace norvale
