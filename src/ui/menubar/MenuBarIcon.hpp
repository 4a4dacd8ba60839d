#pragma once
// The tray icon: a pointer arrow whose tip sits in the centre of two touch rings, 20 × 18 points.
// Idle, it is drawn in the panel's text colour (trays on Linux do not tint icons themselves: black
// on a light desktop, white on a dark one) and marked as a mask; in use (a device signed in), it is
// the fixed orange #FF5B2E with bolder rings, the same on every panel. Around the arrow a band of
// 1.3 pt is cleared to full transparency so the rings never touch it.
//
// make() gives an icon that draws itself at whatever size and scale the tray asks, so it is sharp
// everywhere; its colours are resolved as it draws. Main thread only.
#include <QColor>
#include <QIcon>
#include <QSizeF>
#include <QString>
#include <array>

class QPainter;

namespace norvale {

class MenuBarIcon {
public:
    struct Ring {
        qreal radius;
        qreal lineWidth;
        qreal alpha;
    };

    static constexpr QSizeF size{20, 18};
    static constexpr QPointF tipOffset{7.2, 5.6};
    static constexpr qreal haloWidth = 2.6;  // the cleared band: 1.3 on each side of the outline

    // The icon of one state; build a new one when the state changes.
    static QIcon make(bool inUse);
    // Draws the icon with its top-left corner at `origin`, unscaled, into a transparent layer of the
    // caller's (the cleared halo erases what lies under it there).
    static void draw(QPainter& painter, QPointF origin, bool inUse);

    static const std::array<Ring, 2>& rings(bool inUse);
    // "Ombrelune" idle, "Ombrelune — in use" in use: the tray's tooltip and accessible name.
    static QString accessibilityDescription(bool inUse);
    // The colour of the state now: the panel's text colour for the appearance when idle.
    static QColor color(bool inUse);
    static constexpr QRgb inUseColor = 0xFF5B2E;
};

}  // namespace norvale
