#pragma once
// The white box a pairing code stands on, in both appearances: a square with continuous corners,
// white, with a 1-pt Theme.line hairline inside its edge and, where a view asks, a soft shadow.
// It lays out its children itself: the code padded in from every edge, anything else (a lock, the
// browser placeholder) filling the box.
//
// Main thread only. Owned by its parent widget; the placed children are its own.
#include <QWidget>

namespace norvale {

class QRBox : public QWidget {
public:
    struct Style {
        int side;
        qreal radius;
        bool shadow = false;
    };

    QRBox(Style style, QWidget* parent = nullptr);

    // Lays `child` (made with the box as its parent) `padding` in from every edge.
    void place(QWidget* child, int padding);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Style style_;
};

}  // namespace norvale
