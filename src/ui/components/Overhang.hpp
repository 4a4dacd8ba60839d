#pragma once
// What a widget draws beyond its own rectangle: shadows, a pulsing halo. A widget cannot paint
// outside itself, so another widget paints there, just below the target's branch in the stacking
// order of the nearest ancestor that draws anything of its own (plain layout containers draw
// nothing and would clip the overhang at their edges). It follows the target's geometry,
// visibility and ancestors; layouts see only the target, so an overhang never changes spacing.
//
// Main thread only. The overhang goes away with the target; a target without a parent shows none.
#include <QPainterPath>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

#include "ui/theme/Theme.hpp"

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
    void watchAncestors();

    QPointer<QWidget> target_;
    std::vector<QPointer<QWidget>> watched_;
    int reach_;
    Paint paint_;
};

}  // namespace norvale
