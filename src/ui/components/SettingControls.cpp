/*
 * Paints the settings controls and turns clicks into calls of the setters they were given. A click
 * on a switch or a segment calls the setter and asks for a repaint, and the paint calls the getter
 * again, so a setter that refuses a change leaves the old state on screen. The text field paints
 * its own background and border and leaves the text and the cursor to QLineEdit. Colours come from
 * Theme at paint time, so update() is enough after an appearance change.
 */
#include "ui/components/SettingControls.hpp"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include "ui/theme/Fonts.hpp"
#include "ui/theme/Theme.hpp"

namespace norvale {

Switch::Switch(std::function<bool()> get, std::function<void(bool)> set, QWidget* parent)
    : QAbstractButton(parent), get_(std::move(get)), set_(std::move(set)) {
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    // The button is not checkable, so Qt keeps no state for it: the new value is the opposite of
    // what the getter answers at the click, even if that differs from what was last painted.
    connect(this, &QAbstractButton::clicked, this, [this] {
        set_(!get_());
        update();
    });
}

Switch* Switch::bound(const std::weak_ptr<AppModel>& model, bool (AppModel::*get)() const, void (AppModel::*set)(bool)) {
    // Once the model is gone the switch reads as off and a click changes nothing. The locked
    // pointer keeps the model alive until the call returns.
    return new Switch([model, get] { auto m = model.lock(); return m && ((*m).*get)(); },
                      [model, set](bool on) { if (auto m = model.lock()) ((*m).*set)(on); });
}

void Switch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool on = get_();
    if (!isEnabled()) p.setOpacity(0.5);
    // Inset by half a point so the 1-pt outline stays inside the widget. At 38 × 22 the track is
    // 37 × 21 and the knob 17 across, with its left edge at 2.5 when off and 18.5 when on.
    const QRectF track(0.5, 0.5, width() - 1, height() - 1);
    const qreal r = track.height() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(on ? Theme::signal() : Theme::surface2());
    p.drawRoundedRect(track, r, r);
    if (!on) {
        p.setPen(QPen(Theme::line(), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(track, r, r);
    }
    const qreal knob = track.height() - 4;
    const QRectF knobRect(on ? track.right() - 2 - knob : track.left() + 2, track.top() + 2, knob, knob);
    Theme::drawShadow(p, [&] {
        QPainterPath path;
        path.addEllipse(knobRect);
        return path;
    }(), Shadow{QColor(0, 0, 0, 40), 2, QPointF(0, 1)});
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(knobRect);
}

SegmentedControl::SegmentedControl(QStringList labels, std::function<std::optional<int>()> get,
                                   std::function<void(int)> set, int width, QWidget* parent)
    : QWidget(parent), labels_(std::move(labels)), get_(std::move(get)), set_(std::move(set)), width_(width),
      thumb_(this) {
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

QSize SegmentedControl::sizeHint() const { return {width_, 24}; }

void SegmentedControl::choose(int index) {
    if (!isEnabled() || index < 0 || index >= labels_.size()) return;
    // Read before set_, which may change what get_ answers. Afterwards the thumb is given what
    // get_ answers rather than `index`, since the setter may have refused it.
    const std::optional<int> before = get_();
    set_(index);
    thumb_.moved(before, get_());
    update();
}

void SegmentedControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || labels_.isEmpty()) return QWidget::mousePressEvent(event);
    // With three segments in 300 points, x = 250 falls in segment 2. The check above rules out a
    // division by zero, and choose() drops an index past the end.
    choose(int(event->position().x() / (qreal(width()) / labels_.size())));
}

void SegmentedControl::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) update();
    QWidget::changeEvent(event);
}

void SegmentedControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(0.5);
    constexpr qreal radius = cornerRadius, inset = 2;
    const QRectF bounds(rect());
    p.fillPath(Theme::roundedRect(bounds, radius), Theme::surface2());
    const std::optional<int> selected = get_();
    const qreal segment = bounds.width() / std::max<qsizetype>(1, labels_.size());
    // While the thumb slides, this may lie between two segments, so it counts in segment widths.
    // With no position, no thumb is drawn.
    if (const auto at = thumb_.position(selected)) {
        const QRectF cell(bounds.x() + *at * segment, bounds.y(), segment, bounds.height());
        const QPainterPath thumb = Theme::roundedRect(cell.adjusted(inset, inset, -inset, -inset), radius - inset);
        Theme::drawShadow(p, thumb, Shadow{QColor(0, 0, 0, 30), 2, QPointF(0, 1)});
        p.fillPath(thumb, Theme::surface());
    }
    p.setFont(Fonts::system(12, QFont::Medium));
    for (int i = 0; i < labels_.size(); ++i) {
        const QRectF cell(bounds.x() + i * segment, bounds.y(), segment, bounds.height());
        // The label's colour follows the selection at once and does not wait for the thumb.
        const bool on = selected == i;
        p.setPen(on ? Theme::text() : Theme::muted());
        p.drawText(cell, Qt::AlignCenter, labels_[i]);
    }
}

ThemedLineEdit::ThemedLineEdit(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    setTextMargins(6, 0, 6, 0);
    setFixedHeight(24);
    setAttribute(Qt::WA_MacShowFocusRect, false);
}

void ThemedLineEdit::paintEvent(QPaintEvent* event) {
    // The colours are read at every paint, as every themed view does; the palette only changes
    // when the appearance did.
    QPalette colours = palette();
    // The base class paints after the rounded shape below, and an opaque base would cover it.
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Text, Theme::text());
    colours.setColor(QPalette::PlaceholderText, Theme::muted());
    colours.setColor(QPalette::Highlight, Theme::signal());
    colours.setColor(QPalette::HighlightedText, Qt::white);
    // Setting a palette causes another repaint, so doing it at every paint would never settle.
    if (colours != palette()) setPalette(colours);
    {
        // This painter has to end before QLineEdit::paintEvent opens its own on the same widget,
        // hence the block.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = Theme::hairline(QRectF(rect()), 6.5);
        p.fillPath(shape, Theme::bg());
        QColor border = hasFocus() ? Theme::signal() : Theme::line();
        p.strokePath(shape, QPen(border, hasFocus() ? 1.5 : 1));
    }
    QLineEdit::paintEvent(event);
}

InsetDivider::InsetDivider(int indent, QWidget* parent) : QWidget(parent), indent_(indent) { setFixedHeight(1); }

void InsetDivider::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(QRect(indent_, 0, width() - indent_, 1), Theme::line());
}

}  // namespace norvale
