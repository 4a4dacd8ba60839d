#pragma once
// Animated state changes that follow the theme's spring. SpringTransition runs a change from 0 to 1
// (overshooting a little, as a spring does) and hands each step to its owner, which paints between
// the old and the new state. CrossFade lays a picture of a widget's old look over it and fades the
// picture out on the spring while the widget already shows its new content.
//
// A change of a widget that is not on screen takes effect at once: nobody would see it move, and a
// picture taken right after the change shows the settled state. RenderHarness also finishes any
// transition still running before it draws.
//
// Main thread only. Both are children of the widget they animate and go away with it.
#include <QPixmap>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>

namespace norvale {

class SpringTransition : public QVariantAnimation {
public:
    // `step` gets the travelled fraction: 0 at the start, 1 settled.
    SpringTransition(QWidget* owner, std::function<void(qreal)> step);

    // Starts the change from 0, or lands it at 1 at once while the owner is hidden.
    void restart();
    // Starts the change from 0 whether or not the owner shows yet: for an owner put on screen a
    // moment later, or whose change must read as under way before it shows.
    void run();
    // Lands a running change at 1.
    void settle();
    bool running() const { return state() == QAbstractAnimation::Running; }
    // The travelled fraction now; 1 when no change runs.
    qreal travelled() const { return travelled_; }
    // How far a subject has come that a change shows (or, not `shown`, hides): the travelled
    // fraction on the way in, what is left of it on the way out.
    static qreal towards(bool shown, qreal travelled) { return shown ? travelled : 1 - travelled; }

private:
    QWidget* owner_;
    std::function<void(qreal)> step_;
    qreal travelled_ = 1;
};

// Where a segmented control's thumb stands, in segments from the first: on the chosen segment, or
// on its way there from the one chosen before while it slides on the spring.
class SegmentThumb {
public:
    explicit SegmentThumb(QWidget* owner);
    // A choice moved the selection from `from` to `to`; slides only between two segments.
    void moved(std::optional<int> from, std::optional<int> to);
    // The thumb's place for the selection the control paints now (none: no thumb).
    std::optional<qreal> position(std::optional<int> selected) const;

private:
    std::optional<int> from_, to_;
    SpringTransition* slide_;
};

class CrossFade : public QWidget {
public:
    // Covers `target` with a picture of how it looks now, fading it out on the spring; call it just
    // before the target changes. Does nothing (null) while the target is hidden. A sibling made
    // after it stacks above it: raise() it once the new content is in.
    static CrossFade* over(QWidget* target);
    // The same over the whole of `host`, from inside it: for a widget that is its own window.
    static CrossFade* inside(QWidget* host);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CrossFade(QWidget* parent, const QRect& geometry, QPixmap picture);

    QPixmap picture_;
    SpringTransition* fade_;
};

}  // namespace norvale
