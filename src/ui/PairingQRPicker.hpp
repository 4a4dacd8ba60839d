#pragma once
// Which pairing code is shown: the one for the phone and tablet app or the one for any phone's
// camera and browser. A two-segment control of a fixed width; choosing a segment (click, or the
// arrow keys while it has focus) writes that kind through the binding the caller hands in, in
// practice the application model's `pairingQR`. A choice slides the thumb on the theme's spring.
//
// Main thread only. Owned by its parent widget. It holds no selection of its own: it paints what
// the binding reads, so the caller calls update() when the bound value changes elsewhere.
#include <QWidget>
#include <functional>

#include "app/AppModel.hpp"
#include "ui/SpringTransition.hpp"

namespace norvale {

class PairingQRPicker : public QWidget {
public:
    struct Selection {
        std::function<PairingQRKind()> get;
        std::function<void(PairingQRKind)> set;
        // Bound to the model's pairingQR; the model is held weakly.
        static Selection of(const std::shared_ptr<AppModel>& model);
    };

    static constexpr qreal height = 24;

    PairingQRPicker(Selection selection, qreal width, QWidget* parent = nullptr);

    // The segment under `x`, in the picker's coordinates.
    PairingQRKind kindAt(qreal x) const;
    static QString label(PairingQRKind kind);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void choose(PairingQRKind kind);
    PairingQRKind selected() const;

    Selection selection_;
    qreal width_;
    SegmentThumb thumb_;
};

}  // namespace norvale
