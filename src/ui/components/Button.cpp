/*
 * Paints and sizes text and icon buttons from one style variant. Press signals drive
 * pressAnimation_, whose value lands in press_; the face, its scale and the primary style's shadow
 * are all computed from that number. Busy state and symbol share the space before the label, which
 * leadingWidth() measures for both sizeHint() and paintText(). Icon buttons branch off early in
 * each path, because the text metrics do not cover them.
 */
#include "ui/components/Button.hpp"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <cmath>

#include "ui/components/ActivitySpinner.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/components/Overhang.hpp"
#include "ui/theme/Symbols.hpp"

namespace norvale {
namespace {

constexpr qreal kRadius = 14;
constexpr qreal kPressedScale = 0.97;
constexpr qreal kSpinnerSize = 12;
constexpr qreal kSpinnerGap = 6;

// The numbers that differ between the two text styles.
struct TextMetrics {
    qreal fontSize;
    QFont::Weight weight;
    qreal padding;
    qreal minHeight;
    qreal disabledOpacity;
};

// Takes a text style only: with an icon style the std::get below throws std::bad_variant_access,
// so callers deal with icon buttons first.
TextMetrics metricsOf(const ButtonStyle& style) {
    if (const auto* primary = std::get_if<PrimaryButtonStyle>(&style)) {
        return primary->large ? TextMetrics{15, QFont::DemiBold, 22, 44, 0.45} : TextMetrics{13, QFont::DemiBold, 14, 32, 0.45};
    }
    const auto& secondary = std::get<SecondaryButtonStyle>(style);
    return secondary.large ? TextMetrics{15, QFont::Medium, 20, 44, 0.5} : TextMetrics{13, QFont::Medium, 12, 30, 0.5};
}

}  // namespace

Button::Button(const QString& title, ButtonStyle style, QWidget* parent) : HoverButton(parent), style_(style) {
    setText(title);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    pressAnimation_.setEasingCurve(Theme::spring().easingCurve());
    pressAnimation_.setDuration(Theme::spring().durationMs());
    // The shadow is drawn through a separate object, so update() alone would leave it at the old
    // scale; shadow_ is null for the other two styles.
    connect(&pressAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        press_ = value.toReal();
        update();
        if (shadow_) shadow_->refresh();
    });
    connect(this, &QAbstractButton::pressed, this, [this] { animatePress(true); });
    connect(this, &QAbstractButton::released, this, [this] { animatePress(false); });
    ActivitySpinner::setUpTurn(busyTurn_, this, busyPhase_);
    if (std::holds_alternative<PrimaryButtonStyle>(style_)) {
        shadow_ = Overhang::shadows(this, [this] { return shadows(); }, [this] { return scaledShape(); });
    }
}

Button* Button::icon(const QString& symbol, IconButtonStyle style, qreal symbolSize, QWidget* parent) {
    auto* button = new Button(QString(), style, parent);
    // Set directly, because setSymbol() ignores icon buttons.
    button->symbol_ = symbol;
    button->symbolSize_ = symbolSize;
    button->setAccessibleName(symbol);
    return button;
}

QFont Button::labelFont() const {
    const TextMetrics m = metricsOf(style_);
    return Fonts::system(m.fontSize, m.weight);
}

QSize Button::sizeHint() const {
    if (const auto* icon = std::get_if<IconButtonStyle>(&style_)) {
        const int side = int(std::ceil(icon->size));
        return {side, side};
    }
    const TextMetrics m = metricsOf(style_);
    const QFontMetricsF fm(labelFont());
    // A small primary button with a symbol and a 40-pt text gets 40 + 2 × 14 + (13 + 6) = 87.
    // Rounding up below keeps a fractional width from cutting the label.
    const qreal width = fm.horizontalAdvance(text()) + 2 * m.padding + leadingWidth();
    const qreal height = std::max(m.minHeight, fm.height());
    return {int(std::ceil(width)), int(std::ceil(height))};
}

// The spinner while busy, else the symbol, with the gap that follows it; nothing without either.
qreal Button::leadingWidth() const {
    if (busy_) return kSpinnerSize + kSpinnerGap;
    if (!symbol_.isEmpty()) return metricsOf(style_).fontSize + kSpinnerGap;
    return 0;
}

QPainterPath Button::hitShape() const {
    QPainterPath path;
    if (const auto* icon = std::get_if<IconButtonStyle>(&style_)) {
        const QRectF square(QPointF(0, 0), QSizeF(icon->size, icon->size));
        // The circle keeps its own size and is centred, even if the widget is laid out larger than
        // icon->size.
        path.addEllipse(square.translated(QRectF(rect()).center() - square.center()));
        return path;
    }
    return Theme::roundedRect(QRectF(rect()), kRadius);
}

// The resting shape shrunk about its centre, by the same formula as paintText(), so that shadow
// and face stay aligned. Half pressed, the scale is 1 - 0.03 × 0.5 = 0.985.
QPainterPath Button::scaledShape() const {
    const qreal scale = 1 - (1 - kPressedScale) * press_;
    const QPointF centre = QRectF(rect()).center();
    QTransform t;
    t.translate(centre.x(), centre.y());
    t.scale(scale, scale);
    t.translate(-centre.x(), -centre.y());
    return t.map(hitShape());
}

std::vector<Shadow> Button::shadows() const {
    QColor colour = Theme::signal();
    // Disabled keeps the one shadow in the list but makes it fully transparent.
    colour.setAlphaF(isEnabled() ? 0.28f : 0.f);
    return {Shadow{colour, 8, QPointF(0, 3)}};
}

// Tests the middle of the pixel, not its top-left corner: pixel (0, 0) is checked at (0.5, 0.5).
// The resting shape is used, so the clickable area does not shrink during a press.
bool Button::hitButton(const QPoint& pos) const { return hitShape().contains(QPointF(pos) + QPointF(0.5, 0.5)); }

void Button::animatePress(bool down) {
    if (std::holds_alternative<IconButtonStyle>(style_)) {
        update();  // the highlight switches without animation
        return;
    }
    pressAnimation_.stop();
    // Starts from wherever the face is now: released at 0.6, it runs from 0.6 back to 0 instead of
    // jumping to 1 first.
    pressAnimation_.setStartValue(press_);
    pressAnimation_.setEndValue(down ? 1.0 : 0.0);
    pressAnimation_.start();
}

void Button::changeEvent(QEvent* event) {
    // The shadow's colour depends on isEnabled(), so it has to be refreshed along with the face.
    if (event->type() == QEvent::EnabledChange && shadow_) shadow_->refresh();
    QAbstractButton::changeEvent(event);
}

void Button::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (std::holds_alternative<IconButtonStyle>(style_)) {
        paintIcon(painter);
        return;
    }
    const qreal opacity = isEnabled() ? 1.0 : metricsOf(style_).disabledOpacity;
    if (opacity >= 1) {
        paintText(painter);
        return;
    }
    // The whole face fades as one: drawn opaque into a layer, then laid down at the opacity, so
    // the border does not show the fill through it.
    const qreal dpr = devicePixelRatioF();
    // Sized in device pixels so the faded face stays sharp: 100 × 32 at a ratio of 2 gives 200 ×
    // 64. With the ratio set on the image, paintText() still works in widget coordinates.
    QImage layer(size() * dpr, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    // A new QImage holds undefined pixels, which would show around the rounded corners.
    layer.fill(Qt::transparent);
    {
        // This painter must end before the layer is drawn, hence the scope.
        QPainter face(&layer);
        face.setRenderHint(QPainter::Antialiasing);
        face.setRenderHint(QPainter::TextAntialiasing);
        paintText(face);
    }
    painter.setOpacity(opacity);
    painter.drawImage(QPointF(0, 0), layer);
}

void Button::paintText(QPainter& painter) {
    const QRectF bounds(rect());
    const QPointF centre = bounds.center();
    const qreal scale = 1 - (1 - kPressedScale) * press_;
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);

    const QPainterPath shape = Theme::roundedRect(bounds, kRadius);
    const QPainterPath border = Theme::hairline(bounds, kRadius);
    QColor labelColour;
    QColor borderColour;
    if (std::holds_alternative<PrimaryButtonStyle>(style_)) {
        painter.fillPath(shape, Theme::gradient(bounds));
        // Darkens the gradient with the press; fully pressed, the black has alpha 31 of 255.
        painter.fillPath(shape, QColor(0, 0, 0, qRound(0.12 * 255 * press_)));
        labelColour = Qt::white;
        borderColour = QColor(255, 255, 255, qRound(0.18 * 255));
    } else {
        const auto& secondary = std::get<SecondaryButtonStyle>(style_);
        // Only the fill turns paler, down to 0.7 when fully pressed; restore() brings label and
        // border back to full opacity. setOpacity() replaces the painter's value, which does not
        // disturb the disabled look, as that is applied later to the finished layer.
        painter.save();
        painter.setOpacity(1 - 0.3 * press_);
        painter.fillPath(shape, Theme::surface2());
        painter.restore();
        labelColour = secondary.tint.resolve();
        borderColour = Theme::line();
    }
    painter.setFont(labelFont());
    painter.setPen(labelColour);
    QRectF label = bounds;
    if (const qreal leading = leadingWidth(); leading > 0) {
        const qreal textWidth = QFontMetricsF(labelFont()).horizontalAdvance(text());
        // Symbol, gap and text are centred as one group. With leading 19 and a 40-pt text, the box
        // starts 29.5 left of centre and is 13 wide; after the 6-pt gap the text starts at -10.5.
        const qreal left = centre.x() - (textWidth + leading) / 2;
        const qreal side = leading - kSpinnerGap;
        const QRectF box(left, centre.y() - side / 2, side, side);
        if (busy_)
            ActivitySpinner::paint(painter, box, busyPhase_, labelColour);
        else
            Symbols::draw(painter, box, symbol_, side, labelColour);
        // Half the leading width moves the centred text into place: shifted by 9.5, a 40-pt text
        // spans -10.5 to 29.5 around the centre.
        label.translate(leading / 2, 0);
    }
    painter.drawText(label, Qt::AlignCenter | Qt::TextSingleLine, text());
    painter.setPen(QPen(borderColour, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(border);
}

void Button::setSymbol(const QString& symbol) {
    if (symbol == symbol_ || std::holds_alternative<IconButtonStyle>(style_)) return;
    symbol_ = symbol;
    updateGeometry();
    update();
}

void Button::setBusy(bool busy) {
    // A repeated call must not restart the turning spinner.
    if (busy == busy_) return;
    busy_ = busy;
    if (busy_) busyTurn_.start();
    else busyTurn_.stop();
    // The leading width has changed, so the layout must ask for sizeHint() again.
    updateGeometry();
    update();
}

void Button::paintIcon(QPainter& painter) {
    const auto& style = std::get<IconButtonStyle>(style_);
    if (hovered() || isDown()) painter.fillPath(hitShape(), Theme::surface2());
    Symbols::draw(painter, hitShape().boundingRect(), symbol_, symbolSize_, style.tint.resolve());
}

}  // namespace norvale
