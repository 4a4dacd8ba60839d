#pragma once
// An 8-pt dot in a status colour. While `pulsing`, a halo of the same colour at 35 % grows from the
// dot's size to 2.2 times it and fades out, over 1.6 s with an ease-out, again and again; the halo
// spills over the neighbours without moving them. The pulse runs on the frame pacer, only while
// the dot is shown and pulsing, so an idle window animates nothing. Its edge moves a sixth of a
// point at most between two of the pacer's frames: it repaints at half the pacer's rate, which
// looks the same and paints the dot's surroundings half as often.
//
// Main thread only. Owned by its parent widget.
#include <QWidget>

#include "ui/theme/Theme.hpp"

namespace norvale {

class Overhang;

class StatusDot : public QWidget {
public:
    static constexpr qreal diameter = 8;
    static constexpr qreal haloScale = 2.2;
    static constexpr int pulseMs = 1600;
    static constexpr int framesPerSecond = 15;

    StatusDot(ThemedColor color, bool pulsing, QWidget* parent = nullptr);
    ~StatusDot() override;

    void setColor(ThemedColor color);
    void setPulsing(bool pulsing);
    bool pulsing() const { return pulsing_; }
    // Whether the pulse is running now.
    bool animating() const;
    // 0 at the start of a pulse (halo the dot's size, opaque), 1 at its end (2.2 times, clear),
    // eased out; 0 while the pulse rests.
    qreal phase() const;

    QSize sizeHint() const override { return {int(diameter), int(diameter)}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void syncPulse();
    void paintHalo(QPainter& painter) const;

    ThemedColor color_;
    bool pulsing_;
    // Whether it is on the screen: between a show and a hide event, its window's minimizing and
    // restoring included (which leave it visible to the toolkit).
    bool shown_ = false;
    // When the running pulse began, on the frame pacer's clock.
    double startedAt_ = 0;
    Overhang* halo_;
};

}  // namespace norvale
