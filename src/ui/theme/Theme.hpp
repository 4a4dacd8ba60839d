#pragma once
// The application's look in one place: the eleven named colours with their light and dark values,
// the window and panel backgrounds, the two gradients, the shared spring and ease-out curves, the
// continuous-corner shape and the blurred shadows every card and button casts.
//
// Colours resolve against the current appearance each time they are read, so a view that paints
// from them follows the desktop's light or dark mode with no code of its own. The appearance is the
// desktop's (DesktopAppearance keeps it current) unless an AppearanceOverride pins it for one render,
// as the snapshot renderer and the tests do.
//
// Main thread only: views read it while painting. The tables are constants; the only state is the
// system appearance and the override stack.
#include <QColor>
#include <QEasingCurve>
#include <QLinearGradient>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <optional>

#include "app/ThemeColorToken.hpp"

class QPainter;

namespace norvale {

enum class Appearance { light, dark };

// The theme's colour names: the model's plain tokens, which the views resolve to colours here.
using ThemeColor = ThemeColorToken;

// A colour a view keeps in its fields: a theme name, resolved each time it paints so it follows the
// appearance, or a fixed colour.
class ThemedColor {
public:
    ThemedColor(ThemeColor name) : name_(name) {}  // NOLINT: implicit, like the names themselves
    ThemedColor(const QColor& fixed) : fixed_(fixed) {}  // NOLINT
    QColor resolve() const;
    std::optional<ThemeColor> name() const { return name_; }

private:
    std::optional<ThemeColor> name_;
    QColor fixed_;
};

struct ColorValues {
    QRgb light;  // 0xRRGGBB
    QRgb dark;
};

// A spring released from rest one unit away from its target, with no initial velocity.
struct Spring {
    double response;  // seconds of one undamped oscillation
    double damping;   // damping fraction: 1 is critical, below 1 overshoots

    // The travelled fraction at `t` seconds: 0 at the start, settling at 1.
    double value(double t) const;
    // Seconds until the motion stays within 0.1 % of the target; animations run this long.
    double settlingDuration() const;
    int durationMs() const;
    // value() over settlingDuration() as a curve from progress 0..1 to the travelled fraction.
    QEasingCurve easingCurve() const;
};

// One shadow a shape casts: its colour (alpha included), blur radius and offset, in points.
struct Shadow {
    QColor color;
    qreal blur = 0;
    QPointF offset;
};

class Theme {
public:
    static ColorValues values(ThemeColor name);
    static QColor color(ThemeColor name, Appearance appearance);
    static QColor color(ThemeColor name) { return color(name, appearance()); }

    static QColor signal() { return color(ThemeColor::signal); }
    static QColor amber() { return color(ThemeColor::amber); }
    static QColor bg() { return color(ThemeColor::bg); }
    static QColor surface() { return color(ThemeColor::surface); }
    static QColor surface2() { return color(ThemeColor::surface2); }
    static QColor text() { return color(ThemeColor::text); }
    static QColor muted() { return color(ThemeColor::muted); }
    static QColor line() { return color(ThemeColor::line); }
    static QColor ok() { return color(ThemeColor::ok); }
    static QColor warn() { return color(ThemeColor::warn); }
    static QColor danger() { return color(ThemeColor::danger); }
    // The backgrounds of the main, onboarding and support windows, and of the approval panels.
    static QColor windowBackground() { return bg(); }
    static QColor approvalPanelBackground() { return surface(); }

    // `a` moved by `t` (clamped to 0...1) towards `b`, alpha included: a colour between two states.
    static QColor mix(const QColor& a, const QColor& b, qreal t);

    // signal then amber, from the rectangle's top-left corner to its bottom-right corner.
    static QLinearGradient gradient(const QRectF& rect);
    // The application glyph's fixed orange ramp, the same in both appearances.
    static QLinearGradient iconGradient(const QRectF& rect);

    // The application's one spring: response 0.35 s, damping fraction 0.8.
    static const Spring& spring();
    // A cubic ease-out (control points (0, 0), (0.58, 1)), for repeating pulses.
    static QEasingCurve easeOut();

    // A rounded rectangle whose corners ease into the straight edges instead of meeting them as
    // quarter circles. The corners take about 1.5 × radius of each edge, less on small shapes.
    static QPainterPath roundedRect(const QRectF& rect, qreal radius);
    // The 1-point outline of the rounded shape `rect` with corner `radius`, lying inside its edge:
    // the line's centre runs half a point in, so it covers the shape's outermost pixels and no more.
    static QPainterPath hairline(const QRectF& rect, qreal radius);
    // Device pixels per point of what `painter` draws on. A widget drawn into an image for a picture
    // draws at the image's ratio, not at its screen's: a picture cached at the wrong one is blurred.
    static qreal pixelRatio(const QPainter& painter);
    // Paints the shadow `shape` casts, below it. The blurred mask is cached per shape, blur and scale.
    static void drawShadow(QPainter& painter, const QPainterPath& shape, const Shadow& shadow);

    // The appearance views paint in now: the innermost override, else the system's.
    static Appearance appearance();
    static Appearance systemAppearance();
    // Set by DesktopAppearance; until then the lightness of Qt's window colour decides.
    static void setSystemAppearance(std::optional<Appearance> appearance);

    // Pins the appearance while it lives; nests.
    class AppearanceOverride {
    public:
        explicit AppearanceOverride(Appearance appearance);
        ~AppearanceOverride();
        AppearanceOverride(const AppearanceOverride&) = delete;
        AppearanceOverride& operator=(const AppearanceOverride&) = delete;

    private:
        std::optional<Appearance> previous_;
    };
};

}  // namespace norvale
