#pragma once
// One row of a list or a settings card: a tile at the leading edge (an IconTile, or the caller's
// own), beside it a column of text lines (the title first, then details), and at the trailing edge
// the caller's controls. The texts take whatever width the row has left; cutting or wrapping a long
// line is the line's own business. The settings rows, the devices list and the tray panel's device
// and approval rows are all one of these, each with its own measures.
//
// Main thread only. Owned by its parent widget; tile, lines and controls become its children.
#include <QMargins>
#include <QWidget>

class QHBoxLayout;
class QLayout;
class QVBoxLayout;

namespace norvale {

class TileRow : public QWidget {
public:
    // In points.
    struct Measures {
        QMargins margins;
        int afterTile = 0;        // between the tile and the texts
        int betweenLines = 0;     // between two lines of text
        int beforeControls = 0;   // between the texts and the first control, however narrow the row
        int betweenControls = 0;
        // Where the tile and the controls stand in the row's height; none: across all of it, as far
        // as each one's size lets it, centred otherwise.
        Qt::Alignment alignment = {};
    };

    TileRow(QWidget* tile, Measures measures, QWidget* parent = nullptr);

    // A line of text below the last one, or a layout holding one (a name with a badge beside it).
    void addLine(QWidget* line);
    void addLine(QLayout* line);
    // A control after the last one, at the trailing edge.
    void addControl(QWidget* control);
    QWidget* tile() const { return tile_; }

private:
    Measures measures_;
    QWidget* tile_;
    QHBoxLayout* row_;
    QVBoxLayout* lines_;
    int controls_ = 0;
};

}  // namespace norvale
