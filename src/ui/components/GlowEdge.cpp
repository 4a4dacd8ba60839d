/*
 * Turns the stroke numbers of GlowEdgeLayout into pen strokes through one static routine, paint(),
 * that works on any painter. image() runs it on a transparent image, and paintEvent() copies such
 * an image, kept between paints, to the widget. The style is set once in the constructor, so the
 * cache is checked against size and scale alone.
 */
#include "ui/components/GlowEdge.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <QPen>

#include "ui/components/GlowEdgeLayout.hpp"
#include "ui/theme/Theme.hpp"

namespace norvale {

const std::array<QColor, 3> GlowEdge::colors = {QColor(0xFF, 0x5B, 0x2E), QColor(0xFF, 0x8A, 0x3D),
                                                QColor(0xFF, 0xB5, 0x47)};

GlowEdge::GlowEdge(Style style, QWidget* parent) : QWidget(parent), style_(style) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
}

void GlowEdge::paint(QPainter& painter, QSizeF size, const Style& style) {
    QLinearGradient shading(QPointF(0, 0), QPointF(size.width(), size.height()));
    // The stops fall at 0, 0.5 and 1.
    for (size_t i = 0; i < colors.size(); ++i) shading.setColorAt(qreal(i) / qreal(colors.size() - 1), colors[i]);
    const QBrush brush(shading);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    const QRectF bounds(QPointF(0, 0), size);
    for (const GlowStroke& s :
         GlowEdgeLayout::strokes(size.width(), size.height(), style.cornerRadius, style.width, style.line,
                                 style.intensity)) {
        // Each stroke sets its own opacity, so none carries over to the next.
        painter.setOpacity(s.opacity);
        // The gradient is tied to the canvas, not to each path, so neighbouring strokes match in
        // colour where they meet.
        painter.setPen(QPen(brush, s.lineWidth));
        painter.drawPath(Theme::roundedRect(bounds.adjusted(s.inset, s.inset, -s.inset, -s.inset), s.cornerRadius));
    }
    painter.restore();
}

QImage GlowEdge::image(QSize size, qreal scale, const Style& style) {
    // The image is sized in pixels but painted in points: 100 x 50 at scale 2 holds 200 x 100
    // pixels.
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter, size, style);
    return image;
}

void GlowEdge::paintEvent(QPaintEvent*) {
    const qreal scale = devicePixelRatioF();
    if (cache_.deviceIndependentSize() != QSizeF(size()) || cache_.devicePixelRatio() != scale)
        cache_ = image(size(), scale, style_);
    QPainter painter(this);
    // Source replaces the pixels, alpha included, so the translucent halo does not build up over
    // what was there.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, cache_);
}

}  // namespace norvale
