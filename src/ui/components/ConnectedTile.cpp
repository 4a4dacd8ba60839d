/*
 * Places a tile at the top left of a slightly larger square and a dot at its bottom right. The dot
 * exists from the start, and its hidden flag is the connection state.
 */
#include "ui/components/ConnectedTile.hpp"

#include <QPainter>

namespace norvale {

namespace {

class ConnectedDot : public QWidget {
public:
    ConnectedDot(ThemedColor ring, QWidget* parent) : QWidget(parent), ring_(ring) {
        setFixedSize(ConnectedTile::dotSide, ConnectedTile::dotSide);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ring_.resolve());
        const QRectF dot(0, 0, ConnectedTile::dotSide, ConnectedTile::dotSide);
        p.drawEllipse(dot);
        p.setBrush(Theme::ok());
        const qreal ring = ConnectedTile::dotRing;
        // Inset by the ring on both sides, the inner disc is 11 - 2 × 2 = 7 across.
        p.drawEllipse(dot.adjusted(ring, ring, -ring, -ring));
    }

private:
    ThemedColor ring_;
};

}  // namespace

ConnectedTile::ConnectedTile(QWidget* tile, int side, int overhang, ThemedColor ring, QWidget* parent)
    : QWidget(parent) {
    const int outer = side + overhang;
    setFixedSize(outer, outer);
    tile->setParent(this);
    tile->setGeometry(0, 0, side, side);
    // Created after the tile is adopted, so it stacks above it.
    dot_ = new ConnectedDot(ring, this);
    dot_->move(outer - dotSide, outer - dotSide);
    dot_->hide();
}

void ConnectedTile::setConnected(bool connected) { dot_->setVisible(connected); }

// Reads the flag itself, so it is right even while the parent is not shown.
bool ConnectedTile::connected() const { return !dot_->isHidden(); }

}  // namespace norvale
