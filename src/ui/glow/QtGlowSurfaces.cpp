/*
 * Tells the glow controller whether overlays can be shown, makes one for each current screen and
 * reports screen changes, all from Qt and the X server. The connections have context_ as their
 * receiver, so they end with this object, which their lambdas hold as a plain pointer. The
 * callback is stored before anything is connected, so a signal finds it set.
 */
#include "ui/glow/QtGlowSurfaces.hpp"

#include <QGuiApplication>
#include <QScreen>

#include "linux/x11/FloatingWindowHints.hpp"
#include "ui/glow/GlowOverlayWindow.hpp"

// Last: Xlib's macros clash with Qt's names.
#include <X11/Xlib.h>

namespace norvale {

QtGlowSurfaces::QtGlowSurfaces() = default;
QtGlowSurfaces::~QtGlowSurfaces() = default;

std::optional<std::string> QtGlowSurfaces::unavailableReason() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // The display and the connection used below exist only under Qt's X11 platform, so this test
    // comes first.
    if (!x11) return "the desktop is not an X11 session";
    int screen = DefaultScreen(x11->display());
    if (!compositorOwner(x11->connection(), screen))
        return "no compositing manager owns _NET_WM_CM_S" + std::to_string(screen);
    return std::nullopt;
}

std::vector<std::shared_ptr<GlowWindow>> QtGlowSurfaces::makeWindows(double fadeInSeconds) {
    std::vector<std::shared_ptr<GlowWindow>> windows;
    for (QScreen* screen : QGuiApplication::screens()) {
        GlowEdge::Style style;
        style.cornerRadius = cornerRadius(*screen);
        windows.push_back(std::make_shared<GlowOverlayWindow>(screen->geometry(), style, fadeInSeconds));
    }
    return windows;
}

void QtGlowSurfaces::watchScreens(std::function<void()> changed) {
    changed_ = std::move(changed);
    QObject::connect(qGuiApp, &QGuiApplication::screenAdded, &context_, [this](QScreen* screen) {
        // A screen added later needs its own geometry connection, or its moves and resizes would
        // go unreported. A removed screen's connection goes with the QScreen.
        watch(screen);
        changed_();
    });
    QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, &context_, [this](QScreen*) { changed_(); });
    QObject::connect(qGuiApp, &QGuiApplication::primaryScreenChanged, &context_, [this](QScreen*) { changed_(); });
    for (QScreen* screen : QGuiApplication::screens()) watch(screen);
}

void QtGlowSurfaces::watch(QScreen* screen) {
    QObject::connect(screen, &QScreen::geometryChanged, &context_, [this](const QRect&) { changed_(); });
}

double QtGlowSurfaces::cornerRadius(const QScreen& screen) {
    // RandR names a laptop's own panel after its connector.
    const QString name = screen.name();
    // Only the start is compared, since a connector number follows: "eDP-1" gives 12, "HDMI-1"
    // matches nothing and gives 0.
    for (const char* builtIn : {"eDP", "LVDS", "DSI"})
        if (name.startsWith(QLatin1String(builtIn))) return 12;
    return 0;
}

}  // namespace norvale
