#pragma once
// The application's mark drawn as a view: a rounded square (radius 0.225 × size) in the icon
// gradient with a soft white highlight at its top left, and the white pointer-and-ripples mark on
// it, with a shadow under the arrow above 24 pt. A vector drawing: sharp at any size.
//
// Main thread only. Owned by its parent widget; paint() may be called on any painter.
#include <QWidget>

namespace norvale {

class AppGlyph : public QWidget {
public:
    explicit AppGlyph(qreal size, QWidget* parent = nullptr);

    static void paint(QPainter& painter, const QRectF& box);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal size_;
};

}  // namespace norvale
