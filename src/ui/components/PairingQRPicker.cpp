/*
 * Adapts a get/set pair over PairingQRKind to the base control, which works in segment indices.
 * The constructor casts the kind to int and back, so the enum's values must follow the order of
 * the two labels. An empty get reads as app, and an empty set drops the write.
 */
#include "ui/components/PairingQRPicker.hpp"

#include <QKeyEvent>
#include <QPainter>
#include <cmath>

#include "ui/theme/Theme.hpp"

namespace norvale {

PairingQRPicker::Selection PairingQRPicker::Selection::of(const std::shared_ptr<AppModel>& model) {
    // Both closures hold the model weakly: once it is gone, a read yields app and a write does
    // nothing.
    std::weak_ptr<AppModel> weak = model;
    return {[weak] {
                auto m = weak.lock();
                return m ? m->pairingQR() : PairingQRKind::app;
            },
            [weak](PairingQRKind kind) {
                if (auto m = weak.lock()) m->setPairingQR(kind);
            }};
}

PairingQRPicker::PairingQRPicker(Selection selection, qreal width, QWidget* parent)
    : SegmentedControl(
          {label(PairingQRKind::app), label(PairingQRKind::browser)},
          [get = selection.get]() -> std::optional<int> { return int(get ? get() : PairingQRKind::app); },
          [set = selection.set](int index) {
              if (set) set(PairingQRKind(index));
          },
          int(std::lround(width)), parent) {
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(QStringLiteral("Pair with"));
    setToolTip(QStringLiteral("Show the code for the Ombrelune app, or for any phone\u2019s camera and browser"));
}

QString PairingQRPicker::label(PairingQRKind kind) {
    return kind == PairingQRKind::browser ? QStringLiteral("Browser") : QStringLiteral("Phone app");
}

void PairingQRPicker::keyPressEvent(QKeyEvent* event) {
    // Each arrow names one kind rather than stepping, so a second Left stays on app and nothing
    // wraps round.
    if (event->key() == Qt::Key_Left) return choose(int(PairingQRKind::app));
    if (event->key() == Qt::Key_Right) return choose(int(PairingQRKind::browser));
    QWidget::keyPressEvent(event);
}

void PairingQRPicker::paintEvent(QPaintEvent* event) {
    SegmentedControl::paintEvent(event);
    if (!hasFocus()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor ring = Theme::signal();
    ring.setAlphaF(0.6);
    p.setPen(QPen(ring, 2));
    p.setBrush(Qt::NoBrush);
    // A 2-wide pen is centred on its path, so the inset of 1 keeps the whole stroke inside the
    // widget.
    p.drawPath(Theme::roundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), cornerRadius - 1));
}

}  // namespace norvale
