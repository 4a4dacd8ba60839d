#pragma once
// A small tinted label: optionally a 6-pt dot, then the text at 11 pt semibold, both in the badge's
// colour, on a rounded (radius 10) background of the same colour at 13 %.
//
// Main thread only. Owned by its parent widget.
#include <QWidget>

#include "ui/theme/Theme.hpp"

namespace norvale {

class Badge : public QWidget {
public:
    Badge(const QString& text, ThemedColor color, bool dot, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    ThemedColor color_;
    bool dot_;
};

}  // namespace norvale
