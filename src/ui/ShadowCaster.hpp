#pragma once
// The shadows a widget casts beyond its own rectangle. A widget cannot paint outside itself, so a
// sibling just below it in the stacking order paints them, following the widget's geometry,
// visibility and parent; layouts see only the widget, so shadows never change spacing.
//
// Main thread only. The caster is a child of the target's parent and deletes itself with the
// target; a target without a parent casts nothing.
#include <QPainterPath>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

#include "ui/Theme.hpp"

namespace norvale {

class ShadowCaster : public QWidget {
public:
    using Shadows = std::function<std::vector<Shadow>()>;
    using Shape = std::function<QPainterPath()>;  // in the target's coordinates

    ShadowCaster(QWidget* target, Shadows shadows, Shape shape);

    // Call when the shape or the shadows change (press, enable); moves follow by themselves.
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    int reach() const;

    QPointer<QWidget> target_;
    Shadows shadows_;
    Shape shape_;
};

}  // namespace norvale
