#pragma once
// A tile or glyph that shows, while connected, the green connected dot on its bottom-trailing
// corner: 11 pt of Theme.ok inside a 2-pt ring of the colour the tile stands on, so it reads as cut
// out of the tile's corner. The dot reaches `overhang` points past the tile, so the widget is that
// much larger than the tile; whoever lays it out takes the difference off the spacing around it.
//
// Main thread only. Owned by its parent widget; the tile becomes its child.
#include <QWidget>

#include "ui/theme/Theme.hpp"

namespace norvale {

class ConnectedTile : public QWidget {
public:
    static constexpr int dotSide = 11, dotRing = 2;

    // `tile` is a square of `side` points.
    ConnectedTile(QWidget* tile, int side, int overhang, ThemedColor ring, QWidget* parent = nullptr);

    void setConnected(bool connected);
    bool connected() const;

private:
    QWidget* dot_;
};

}  // namespace norvale
