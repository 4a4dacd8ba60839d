/*
 * Draws a two-segment switch whose chosen side lives behind a getter and a setter. Clicks and
 * arrow keys both end in choose(), which writes through the setter, reads the value back and tells
 * the thumb where it moved from and to. Painting asks the getter again and takes the thumb's place
 * from the animation, so text colour changes at once while the thumb may still be sliding.
 */
#include "ui/PairingQRPicker.hpp"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "ui/Fonts.hpp"
#include "ui/Theme.hpp"

namespace norvale {

namespace {

// Left to right, as kindAt() splits the width. The thumb is placed by the enum's integer value and
// the labels by index here, so the two orders must agree.
constexpr PairingQRKind kKinds[] = {PairingQRKind::app, PairingQRKind::browser};
constexpr qreal kRadius = 7;
constexpr qreal kInset = 2;

}  // namespace

PairingQRPicker::Selection PairingQRPicker::Selection::of(const std::shared_ptr<AppModel>& model) {
    std::weak_ptr<AppModel> weak = model;
    // Once the model is gone, reading falls back to the app kind and writing does nothing.
    return {[weak] {
                auto m = weak.lock();
                return m ? m->pairingQR() : PairingQRKind::app;
            },
            [weak](PairingQRKind kind) {
                if (auto m = weak.lock()) m->setPairingQR(kind);
            }};
}

PairingQRPicker::PairingQRPicker(Selection selection, qreal width, QWidget* parent)
    : QWidget(parent), selection_(std::move(selection)), width_(width), thumb_(this) {
    setFixedSize(sizeHint());
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Pair with"));
    setToolTip(QStringLiteral("Show the code for the Ombrelune app, or for any phone\u2019s camera and browser"));
}

QString PairingQRPicker::label(PairingQRKind kind) {
    return kind == PairingQRKind::browser ? QStringLiteral("Browser") : QStringLiteral("Phone app");
}

QSize PairingQRPicker::sizeHint() const { return {int(std::lround(width_)), int(height)}; }

PairingQRKind PairingQRPicker::kindAt(qreal x) const {
    // In a picker 200 wide, x = 99 is the app and x = 100 already the browser.
    return x < width() / 2.0 ? PairingQRKind::app : PairingQRKind::browser;
}

void PairingQRPicker::choose(PairingQRKind kind) {
    // Read before the setter runs, since afterwards the old value is lost. The end point is read
    // back rather than taken from `kind`, so the thumb goes where the binding really stands.
    const int before = int(selected());
    if (selection_.set) selection_.set(kind);
    thumb_.moved(before, int(selected()));
    update();
}

PairingQRKind PairingQRPicker::selected() const { return selection_.get ? selection_.get() : PairingQRKind::app; }

void PairingQRPicker::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    choose(kindAt(event->position().x()));
}

void PairingQRPicker::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Left) return choose(PairingQRKind::app);
    if (event->key() == Qt::Key_Right) return choose(PairingQRKind::browser);
    QWidget::keyPressEvent(event);
}

void PairingQRPicker::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    p.fillPath(Theme::roundedRect(bounds, kRadius), Theme::surface2());

    const PairingQRKind chosen = selected();
    const qreal segment = bounds.width() / 2;
    if (const auto at = thumb_.position(int(chosen))) {
        // The position counts in segments and may be fractional: at 0.5 in a width of 200, the
        // cell starts at x = 50.
        const QRectF cell(bounds.x() + *at * segment, bounds.y(), segment, bounds.height());
        // Taking the inset off the radius (7 - 2 = 5) keeps the thumb's corners concentric with
        // the track's.
        const QPainterPath thumb = Theme::roundedRect(cell.adjusted(kInset, kInset, -kInset, -kInset), kRadius - kInset);
        Theme::drawShadow(p, thumb, Shadow{QColor(0, 0, 0, 30), 2, QPointF(0, 1)});
        p.fillPath(thumb, Theme::surface());
    }
    const QFont font = Fonts::system(12, QFont::Medium);
    p.setFont(font);
    for (int i = 0; i < 2; ++i) {
        const QRectF cell(bounds.x() + i * segment, bounds.y(), segment, bounds.height());
        const bool on = kKinds[i] == chosen;
        p.setPen(on ? Theme::text() : Theme::muted());
        p.drawText(cell, Qt::AlignCenter, label(kKinds[i]));
    }
    if (hasFocus()) {
        QColor ring = Theme::signal();
        ring.setAlphaF(0.6);
        p.setPen(QPen(ring, 2));
        p.setBrush(Qt::NoBrush);
        // A pen 2 wide straddles its path, so an inset of 1 keeps the whole ring inside the
        // widget.
        p.drawPath(Theme::roundedRect(bounds.adjusted(1, 1, -1, -1), kRadius - 1));
    }
}

}  // namespace norvale
