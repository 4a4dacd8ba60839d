#pragma once
// A small indeterminate progress spinner: eight spokes around a centre, the brightest one going
// round once a second while the spinner is shown. Says only that work is under way.
//
// Main thread only. Owned by its parent widget; the turning stops while it is hidden.
#include <QVariantAnimation>
#include <QWidget>

#include "ui/theme/Theme.hpp"

namespace norvale {

class ActivitySpinner : public QWidget {
public:
    ActivitySpinner(qreal size, ThemedColor tint, QWidget* parent = nullptr);

    // Draws the spinner in `box` with the brightest spoke at `phase` (0..1 of a turn).
    static void paint(QPainter& painter, const QRectF& box, qreal phase, const QColor& tint);
    // Makes `turn` the spinner's endless one-second turn, stepping `phase` a spoke at a time and
    // repainting `owner` at each step. The owner starts and stops it.
    static void setUpTurn(QVariantAnimation& turn, QWidget* owner, qreal& phase);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    qreal size_;
    ThemedColor tint_;
    qreal phase_ = 0;
    QVariantAnimation turn_;
};

}  // namespace norvale
