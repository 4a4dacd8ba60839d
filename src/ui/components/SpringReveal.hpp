#pragma once
// A part of a column that comes and goes: its room opens or closes on the theme's spring (moving
// what stands below it) while its content fades in or out. The content keeps its own height and
// slides in from the room's top edge; what the room does not cover is cut. At rest it is hidden
// while closed and shows the content as it is while open.
//
// Main thread only. Owned by its parent widget; the content becomes its child.
#include <QWidget>
#include <functional>

class QGraphicsOpacityEffect;

namespace norvale {

class SpringTransition;

class SpringReveal : public QWidget {
public:
    SpringReveal(QWidget* content, bool shown, QWidget* parent = nullptr);

    bool shown() const { return shown_; }
    // Opens or closes on the spring; while the reveal is not on screen it lands at once.
    void setShown(bool shown);
    // 0 closed, 1 open; between while the spring runs (a little past 1 as it overshoots).
    qreal openness() const;
    // Called at every step of the spring with the openness, after the room has changed: for a
    // parent that sets its own height from its layout.
    void onMove(std::function<void(qreal)> moved) { moved_ = std::move(moved); }
    // The width the content is always laid out at, for a column of known width: asked at any other
    // width before the first layout, wrapped texts would give the wrong height. By default the
    // reveal's own width.
    void setContentWidth(int width);
    // The content's height changed: the room and the content's place follow.
    void contentChanged();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return roomHeight(width); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void step();
    int contentWidth() const;
    int naturalHeight(int width) const;
    int roomHeight(int width) const;
    void place();

    QWidget* content_;
    QGraphicsOpacityEffect* fade_;
    SpringTransition* change_;
    bool shown_;
    int contentWidth_ = 0;
    std::function<void(qreal)> moved_;
};

}  // namespace norvale
