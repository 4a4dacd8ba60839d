/*
 * Builds the row once, as tile, gap, stretching column of lines and closing gap, then appends
 * controls behind that gap, so the order of calls is the order on screen.
 */
#include "ui/components/TileRow.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace norvale {

TileRow::TileRow(QWidget* tile, Measures measures, QWidget* parent)
    : QWidget(parent), measures_(measures), tile_(tile) {
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(measures_.margins);
    // Every gap is an explicit one: a layout's own spacing would not stand beside a spacer.
    row_->setSpacing(0);
    row_->addWidget(tile, 0, measures_.alignment);
    row_->addSpacing(measures_.afterTile);
    lines_ = new QVBoxLayout;
    lines_->setContentsMargins(0, 0, 0, 0);
    lines_->setSpacing(measures_.betweenLines);
    // The only item with a stretch factor: it takes the spare width and so pushes the controls to
    // the trailing edge.
    row_->addLayout(lines_, 1);
    row_->addSpacing(measures_.beforeControls);
}

void TileRow::addLine(QWidget* line) {
    lines_->addWidget(line);
}

void TileRow::addLine(QLayout* line) { lines_->addLayout(line); }

void TileRow::addControl(QWidget* control) {
    // The gap before the first control is already in the row, so two controls add one gap here.
    if (controls_++ > 0) row_->addSpacing(measures_.betweenControls);
    row_->addWidget(control, 0, measures_.alignment);
}

}  // namespace norvale
