#pragma once
// The edge glow's drawing: a solid warm line along the very edge of whatever size it is given and,
// inside it, a halo of one-point rings that fade out inwards (GlowEdgeLayout has the numbers),
// all shaded by one diagonal gradient through the three glow colours. The glow windows show it
// over every screen; the streaming page shows it in its small preview.
//
// Main thread. The widget paints from a cached image, redrawn only when its size changes, so a
// window that breathes by its opacity never repaints. It takes no mouse input.
#include <QColor>
#include <QImage>
#include <QWidget>
#include <array>

class QPainter;

namespace norvale {

class GlowEdge : public QWidget {
public:
    struct Style {
        qreal cornerRadius = 0;  // of the screen outline
        qreal width = 30;        // depth of the halo, and the number of rings
        qreal line = 3;          // the solid edge line
        qreal intensity = 0.6;   // opacity of the ring next to the edge line
    };

    // #FF5B2E, #FF8A3D, #FFB547, evenly spaced from the top-left to the bottom-right corner.
    static const std::array<QColor, 3> colors;

    explicit GlowEdge(Style style, QWidget* parent = nullptr);

    const Style& style() const { return style_; }

    // Paints the glow over the rectangle (0, 0, size).
    static void paint(QPainter& painter, QSizeF size, const Style& style);
    // The glow of `size` points at `scale`, on transparency.
    static QImage image(QSize size, qreal scale, const Style& style);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Style style_;
    QImage cache_;
};

}  // namespace norvale
