#pragma once
// Two white rings that keep growing out of the status hero's icon and fading, the second half a
// cycle behind the first: the sign that a device is in control. Each ring goes from 75 % to 145 %
// of the icon area while its opacity falls from 0.9 to nothing, eased out over 2.2 s, again and
// again. They run on the frame pacer's clock from the moment the widget is shown, so the rings
// start from the beginning each time the hero turns active and a picture taken a given time after
// showing is the same on every run; they repaint at its rate, where they moved.
//
// Main thread only. Owned by the status hero, which sizes it to the icon area's reach at 145 % and
// centres it on the icon; it takes no mouse input.
#include <QImage>
#include <QWidget>

namespace norvale {

class PulseRings : public QWidget {
public:
    static constexpr double cycleSeconds = 2.2;
    static constexpr double restScale = 0.75;
    static constexpr double grownScale = 1.45;
    static constexpr double restOpacity = 0.9;

    struct Ring {
        double scale;
        double opacity;
        bool operator==(const Ring&) const = default;
    };
    // Ring `index` (0 or 1) `seconds` after the rings appeared.
    static Ring ring(int index, double seconds);

    // `diameter` is the ring's size at scale 1 (the icon area).
    explicit PulseRings(qreal diameter, QWidget* parent = nullptr);
    ~PulseRings() override;
    qreal diameter() const { return diameter_; }
    // Pins the clock for a still picture; negative lets it run again.
    void setFrozenAt(double seconds) {
        frozenAt_ = seconds;
        update();
    }
    // The moment drawn: the time on the frame pacer's clock since shown, or the pinned one.
    double seconds() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    static bool visible(const Ring& ring);
    // The ring at its grown size, in white, drawn once for the painter's pixel density.
    const QImage& grownRing(qreal devicePixelRatio);
    // The rectangle the rings drawn at `seconds` cover.
    QRect reach(double seconds) const;

    qreal diameter_;
    double frozenAt_ = -1;
    double shownAt_ = 0;
    // The moment last drawn; negative before the first.
    double paintedAt_ = -1;
    QImage grown_;
};

}  // namespace norvale
