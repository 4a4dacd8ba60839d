#include "ui/theme/Theme.hpp"

#include <QCache>
#include <QGuiApplication>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPalette>
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

namespace norvale {
namespace {

std::optional<Appearance> systemAppearance_;
std::optional<Appearance> override_;

QColor fromRgb(QRgb rgb) { return QColor::fromRgb(qRed(rgb), qGreen(rgb), qBlue(rgb)); }

// Three box blurs in a row come within a few percent of a Gaussian of deviation `sigma`; the
// widths follow from matching the variance.
std::vector<int> boxWidths(double sigma) {
    const double ideal = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0) --lower;
    const int upper = lower + 2;
    const double m = std::round((12.0 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9.0) / (-4.0 * lower - 4.0));
    std::vector<int> widths;
    for (int i = 0; i < 3; ++i) widths.push_back(i < m ? lower : upper);
    return widths;
}

// One running-sum box pass over every row (or column) of an 8-bit mask.
void boxPass(std::vector<uint8_t>& src, std::vector<uint8_t>& dst, int width, int height, int radius, bool horizontal) {
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    const int step = horizontal ? 1 : width;
    const double scale = 1.0 / (2 * radius + 1);
    for (int line = 0; line < lines; ++line) {
        const int base = horizontal ? line * width : line;
        auto at = [&](int i) -> int { return (i < 0 || i >= length) ? 0 : src[base + i * step]; };
        int sum = 0;
        for (int i = -radius; i <= radius; ++i) sum += at(i);
        for (int i = 0; i < length; ++i) {
            dst[base + i * step] = uint8_t(std::lround(sum * scale));
            sum += at(i + radius + 1) - at(i - radius);
        }
    }
}

void blurMask(QImage& mask, double sigma) {
    if (sigma <= 0) return;
    const int width = mask.width(), height = mask.height();
    std::vector<uint8_t> a(size_t(width) * height), b(a.size());
    for (int y = 0; y < height; ++y) std::copy_n(mask.constScanLine(y), width, a.begin() + ptrdiff_t(y) * width);
    for (int w : boxWidths(sigma)) {
        const int radius = (w - 1) / 2;
        boxPass(a, b, width, height, radius, true);
        boxPass(b, a, width, height, radius, false);
    }
    for (int y = 0; y < height; ++y) std::copy_n(a.begin() + ptrdiff_t(y) * width, width, mask.scanLine(y));
}

// The shape relative to its corner, to a hundredth of a point, with the shadow's look: asked at
// every paint of a shadow, so numbers go in as they are rather than as text.
QByteArray shadowKey(const QPainterPath& shape, const Shadow& shadow, qreal scale) {
    QByteArray key;
    key.reserve(int(sizeof(qint32)) * (4 + 3 * int(shape.elementCount())));
    const auto add = [&key](qint32 value) { key.append(reinterpret_cast<const char*>(&value), sizeof value); };
    add(qint32(qRound(shadow.blur * 1000)));
    add(qint32(qRound(scale * 1000)));
    add(qint32(shadow.color.rgba()));
    const QPointF origin = shape.boundingRect().topLeft();
    for (int i = 0; i < shape.elementCount(); ++i) {
        const auto element = shape.elementAt(i);
        add(qint32(element.type));
        add(qint32(qRound((element.x - origin.x()) * 100)));
        add(qint32(qRound((element.y - origin.y()) * 100)));
    }
    return key;
}

QCache<QByteArray, QImage>& shadowCache() {
    static QCache<QByteArray, QImage> cache(64);
    return cache;
}

}  // namespace

double Spring::value(double t) const {
    if (t <= 0) return 0;
    const double w0 = 2 * std::numbers::pi / response;
    const double z = damping;
    if (z < 1) {
        const double wd = w0 * std::sqrt(1 - z * z);
        return 1 - std::exp(-z * w0 * t) * (std::cos(wd * t) + (z * w0 / wd) * std::sin(wd * t));
    }
    if (z == 1) return 1 - std::exp(-w0 * t) * (1 + w0 * t);
    const double root = std::sqrt(z * z - 1);
    const double r1 = -w0 * (z - root), r2 = -w0 * (z + root);
    return 1 - (r2 * std::exp(r1 * t) - r1 * std::exp(r2 * t)) / (r2 - r1);
}

double Spring::settlingDuration() const {
    const double w0 = 2 * std::numbers::pi / response;
    if (damping < 1) {
        // The oscillation stays under its envelope e^(-ζω₀t) / √(1-ζ²).
        return std::log(1000.0 / std::sqrt(1 - damping * damping)) / (damping * w0);
    }
    // Without overshoot the motion only approaches the target: walk until it is close enough.
    double t = 0;
    while (1 - value(t) > 0.001) t += 0.001;
    return t;
}

int Spring::durationMs() const { return int(std::lround(settlingDuration() * 1000)); }

namespace {

// Qt 6.4 copies a spline easing curve (TCB or Bézier, more than one segment) without a copy of its
// spline: the copy reads freed memory and frees it twice, and every animation copies its curve. A
// custom curve is a plain function and copies safely, so each spring in use gets one of a few
// function slots that read its parameters. Main thread only, like the views that animate.
struct SpringSlot {
    Spring spring;
    double duration;
};
constexpr size_t kSpringSlots = 16;

std::array<std::optional<SpringSlot>, kSpringSlots>& springSlots() {
    static std::array<std::optional<SpringSlot>, kSpringSlots> table;
    return table;
}

template <size_t I> qreal springAt(qreal progress) {
    if (progress <= 0) return 0;
    if (progress >= 1) return 1;
    const SpringSlot& slot = *springSlots()[I];
    return slot.spring.value(progress * slot.duration);
}

template <size_t... I> constexpr std::array<QEasingCurve::EasingFunction, sizeof...(I)> springFunctions(std::index_sequence<I...>) {
    return {&springAt<I>...};
}

}  // namespace

QEasingCurve Spring::easingCurve() const {
    static constexpr auto functions = springFunctions(std::make_index_sequence<kSpringSlots>());
    auto& table = springSlots();
    size_t i = 0;
    while (i < kSpringSlots - 1 && table[i] &&
           !(table[i]->spring.response == response && table[i]->spring.damping == damping))
        ++i;
    if (!table[i] || table[i]->spring.response != response || table[i]->spring.damping != damping)
        table[i] = SpringSlot{*this, settlingDuration()};
    QEasingCurve curve;
    curve.setCustomType(functions[i]);
    return curve;
}

QColor ThemedColor::resolve() const { return name_ ? Theme::color(*name_) : fixed_; }

ColorValues Theme::values(ThemeColor name) {
    switch (name) {
    case ThemeColor::signal: return {0xFF5B2E, 0xFF6A3D};
    case ThemeColor::amber: return {0xFFB547, 0xFFB547};
    case ThemeColor::bg: return {0xF7F4EF, 0x0E0D0C};
    case ThemeColor::surface: return {0xFFFFFF, 0x1A1817};
    case ThemeColor::surface2: return {0xEFEBE4, 0x252220};
    case ThemeColor::text: return {0x161412, 0xF4F1EC};
    case ThemeColor::muted: return {0x6B655E, 0xA39E97};
    case ThemeColor::line: return {0xE3DED6, 0x2E2A27};
    case ThemeColor::ok: return {0x2FB36A, 0x3BCB7B};
    case ThemeColor::warn: return {0xF2A623, 0xF2B13A};
    case ThemeColor::danger: return {0xE5484D, 0xF2555A};
    }
    return {0, 0};
}

QColor Theme::color(ThemeColor name, Appearance appearance) {
    const ColorValues v = values(name);
    return fromRgb(appearance == Appearance::dark ? v.dark : v.light);
}

QColor Theme::mix(const QColor& a, const QColor& b, qreal t) {
    t = std::clamp(t, 0.0, 1.0);
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

QLinearGradient Theme::gradient(const QRectF& rect) {
    QLinearGradient g(rect.topLeft(), rect.bottomRight());
    g.setColorAt(0, signal());
    g.setColorAt(1, amber());
    return g;
}

QLinearGradient Theme::iconGradient(const QRectF& rect) {
    QLinearGradient g(rect.topLeft(), rect.bottomRight());
    g.setColorAt(0, fromRgb(0xFF4A24));
    g.setColorAt(0.55, fromRgb(0xFF7A3A));
    g.setColorAt(1, fromRgb(0xFFB547));
    return g;
}

const Spring& Theme::spring() {
    static const Spring spring{0.35, 0.8};
    return spring;
}

QEasingCurve Theme::easeOut() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

QPainterPath Theme::roundedRect(const QRectF& rect, qreal radius) {
    QPainterPath path;
    if (radius <= 0) {
        path.addRect(rect);
        return path;
    }
    // Each corner is one symmetric cubic from `extent` along one edge to `extent` along the other.
    // With room for 1.528 × radius, the control points sit where the curve's middle meets a quarter
    // circle's; squeezed down to the radius itself, it becomes that quarter circle.
    const qreal extent = std::min({1.528 * radius, rect.width() / 2, rect.height() / 2});
    const qreal circle = 0.4477;  // control distance from the corner of a cubic quarter circle, per radius
    const qreal eased = (8 * (1 - 1 / std::numbers::sqrt2) - 1.528) / 3;  // ≈ 0.2717
    qreal control;
    if (extent >= 1.528 * radius) {
        control = eased * radius;
    } else if (extent <= radius) {
        control = circle * extent;
    } else {
        const qreal f = (extent / radius - 1) / 0.528;
        control = (circle + (eased - circle) * f) * radius;
    }
    const qreal l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();
    path.moveTo(l + extent, t);
    path.lineTo(r - extent, t);
    path.cubicTo(r - control, t, r, t + control, r, t + extent);
    path.lineTo(r, b - extent);
    path.cubicTo(r, b - control, r - control, b, r - extent, b);
    path.lineTo(l + extent, b);
    path.cubicTo(l + control, b, l, b - control, l, b - extent);
    path.lineTo(l, t + extent);
    path.cubicTo(l, t + control, l + control, t, l + extent, t);
    path.closeSubpath();
    return path;
}

QPainterPath Theme::hairline(const QRectF& rect, qreal radius) {
    return roundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5);
}

qreal Theme::pixelRatio(const QPainter& painter) {
    // While a widget is drawn into an image, its painter is redirected: the engine's device is the image.
    const QPaintEngine* engine = painter.paintEngine();
    const QPaintDevice* device = engine && engine->paintDevice() ? engine->paintDevice() : painter.device();
    return device->devicePixelRatioF();
}

void Theme::drawShadow(QPainter& painter, const QPainterPath& shape, const Shadow& shadow) {
    if (shadow.color.alpha() == 0 || shape.isEmpty()) return;
    const QTransform& transform = painter.worldTransform();
    const qreal scale = painter.device()->devicePixelRatioF() * std::sqrt(std::abs(transform.determinant()));
    // A Gaussian of deviation blur/2 is all but gone 1.5 × blur out.
    const qreal margin = std::ceil(shadow.blur * 1.5) + 1;
    const QRectF bounds = shape.boundingRect().adjusted(-margin, -margin, margin, margin);
    const QByteArray key = shadowKey(shape, shadow, scale);
    QImage* cached = shadowCache().object(key);
    if (!cached) {
        const QSize pixels(int(std::ceil(bounds.width() * scale)), int(std::ceil(bounds.height() * scale)));
        QImage mask(pixels, QImage::Format_Alpha8);
        mask.fill(0);
        {
            QPainter p(&mask);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(scale, scale);
            p.translate(-bounds.topLeft());
            p.fillPath(shape, Qt::white);
        }
        blurMask(mask, shadow.blur / 2 * scale);
        auto tinted = std::make_unique<QImage>(pixels, QImage::Format_ARGB32_Premultiplied);
        tinted->fill(shadow.color);
        {
            QPainter p(tinted.get());
            p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            p.drawImage(0, 0, mask);
        }
        cached = tinted.get();
        shadowCache().insert(key, tinted.release());
    }
    painter.drawImage(QRectF(bounds.topLeft() + shadow.offset, bounds.size()), *cached);
}

Appearance Theme::appearance() {
    if (override_) return *override_;
    return systemAppearance();
}

Appearance Theme::systemAppearance() {
    if (systemAppearance_) return *systemAppearance_;
    if (qGuiApp && QGuiApplication::palette().color(QPalette::Window).lightness() < 128) return Appearance::dark;
    return Appearance::light;
}

void Theme::setSystemAppearance(std::optional<Appearance> appearance) { systemAppearance_ = appearance; }

Theme::AppearanceOverride::AppearanceOverride(Appearance appearance) : previous_(override_) { override_ = appearance; }

Theme::AppearanceOverride::~AppearanceOverride() { override_ = previous_; }

}  // namespace norvale
