#pragma once
// Two white rings that keep growing out of the status hero's icon and fading, the second half a
// cycle behind the first: the sign that a device is in control. Each ring goes from 75 % to 145 %
// of the icon area while its opacity falls from 0.9 to nothing, eased out over 2.2 s, again and
// again. They run on the frame pacer's clock from the moment the widget is shown, so the rings
// start from the beginning each time the hero turns active and a picture taken a given time after
// showing is the same on every run; they repaint at its rate, where they moved.
//
// They show the pacer's frames, and a cycle is a whole number of them: each ring is drawn, once,
// for each frame of the cycle and kept, and every later frame only lays kept pictures down, a
// copy where resampling the grown ring took twenty times as long. The pictures take about 3 MB at
// one device pixel per point (12 MB at two) and go with the widget, when the hero rests.
//
// Main thread only. Owned by the status hero, which places its square (the icon area's reach at
// 145 %) centred on the icon and may cut it narrower, where the rings are all but gone, to keep
// them off its texts; it takes no mouse input.
#include <QImage>
#include <QWidget>
#include <optional>
#include <vector>

namespace norvale {

class PulseRings : public QWidget {
public:
    static constexpr double cycleSeconds = 2.2;
    static constexpr double restScale = 0.75;
    static constexpr double grownScale = 1.45;
    static constexpr double restOpacity = 0.9;
    // The frames of the pacer in one cycle, and the second ring's wait.
    static constexpr int cycleFrames = 66;
    static constexpr int secondRingDelayFrames = cycleFrames / 2;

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
    // The frame drawn: the pacer's frames since shown, or the one nearest the pinned time.
    long frame() const;
    // What a frame repaints, in the widget's coordinates: where the rings were when last drawn and
    // where they are now.
    QRegion moved() const;
    // The pictures kept, one per frame of the cycle drawn so far.
    int keptPictures() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Ring `index` at `frame`: where in the cycle it is (0 at rest), and how it looks.
    static int cycleFrame(int index, long frame);
    static Ring look(int cycleFrame);
    static bool visible(const Ring& ring);
    // The centre of the rings: that of the square the hero gives, whatever is cut off it.
    QPointF centre() const;
    // The ring at its grown size, in white, drawn once for the painter's pixel density.
    const QImage& grownRing(qreal devicePixelRatio);
    // One ring at `cycleFrame` at full opacity, as it lies on the device's pixels; `at` its corner
    // there (in device pixels).
    const QImage& ringPicture(int cycleFrame, qreal devicePixelRatio, QPoint& at);
    // The rectangle the rings drawn at `frame` cover.
    QRect reach(long frame) const;

    struct Kept {
        QImage picture;
        QPoint at;
    };

    qreal diameter_;
    double frozenAt_ = -1;
    long shownFrame_ = 0;
    // The frame last drawn; none before the first.
    std::optional<long> paintedFrame_;
    QImage grown_;
    std::vector<Kept> kept_;
};

}  // namespace norvale
