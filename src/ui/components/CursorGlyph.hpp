#pragma once
// The pointer-and-ripples mark: a pointer arrow whose tip sits in two touch ripples, drawn from the
// smaller side `s` of its frame (tip at 0.427 s, 0.354 s; ripples of radius 0.124 s and 0.219 s),
// with an optional warm drop shadow under the arrow. A vector drawing: sharp at any size.
//
// Main thread only. Owned by its parent widget; paint() may be called on any painter.
#include <QPainterPath>
#include <QWidget>

#include "ui/theme/Theme.hpp"

namespace norvale {

class CursorGlyph : public QWidget {
public:
    CursorGlyph(ThemedColor arrowColor, ThemedColor rippleColor, bool shadow, QWidget* parent = nullptr);

    // The arrow outline: from `tip` through tip + unit × (0, 372), (92, 284), (152, 420), (214, 393),
    // (154, 258), (276, 258) and back; it points up and to the left, 420 units tall.
    static QPainterPath arrow(QPointF tip, qreal unit);
    static QPointF tip(const QRectF& frame);
    static void paint(QPainter& painter, const QRectF& frame, const QColor& arrowColor, const QColor& rippleColor,
                      bool shadow);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemedColor arrowColor_;
    ThemedColor rippleColor_;
    bool shadow_;
};

}  // namespace norvale
