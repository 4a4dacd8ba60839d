#pragma once
// The green dot that marks, on the corner of a tile or a glyph, that a device is connected: 11 pt of
// Theme.ok inside a 2-pt ring of the colour the dot stands on, so it reads as cut out of its tile.
//
// Main thread only. Owned by its parent widget (the tile's holder), which places it.
#include <QWidget>

#include "ui/Theme.hpp"

namespace norvale {

class ConnectedDot : public QWidget {
public:
    static constexpr int side = 11, ring = 2;

    ConnectedDot(ThemedColor ring, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemedColor ring_;
};

}  // namespace norvale
