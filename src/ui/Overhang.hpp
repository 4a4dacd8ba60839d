#pragma once
// What a widget draws beyond its own rectangle: shadows, a pulsing halo. A widget cannot paint
// outside itself, so a sibling just below it in the stacking order paints there, following the
// widget's geometry, visibility and parent; layouts see only the widget, so an overhang never
// changes spacing.
//
// Main thread only. The overhang is a child of the target's parent and goes away with the target;
// a target without a parent shows no overhang.
#include <QPainterPath>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

#include "ui/Theme.hpp"

namespace norvale {

class Overhang : public QWidget {
public:
    // Paints in the target's coordinates; may reach `reach` points beyond each of its edges.
    using Paint = std::function<void(QPainter&)>;

    Overhang(QWidget* target, int reach, Paint paint);
    // The shadows `shape` casts (both asked for again at every paint).
    static Overhang* shadows(QWidget* target, std::function<std::vector<Shadow>()> shadows,
                             std::function<QPainterPath()> shape);

    // Call when what it paints changes; moves and resizes follow by themselves.
    void refresh();
    void setReach(int reach);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();

    QPointer<QWidget> target_;
    int reach_;
    Paint paint_;
};

}  // namespace norvale
