#pragma once
// Which pairing code is shown: the one for the phone and tablet app or the one for any phone's
// camera and browser. A two-segment control of a fixed width, painted and sliding as the settings'
// segmented control does; choosing a segment (click, or the arrow keys while it has focus) writes
// that kind through the binding the caller hands in, in practice the application model's
// `pairingQR`.
//
// Main thread only. Owned by its parent widget. It holds no selection of its own: it paints what
// the binding reads, so the caller calls update() when the bound value changes elsewhere.
#include <functional>

#include "app/AppModel.hpp"
#include "ui/components/SettingControls.hpp"

namespace norvale {

class PairingQRPicker : public SegmentedControl {
public:
    struct Selection {
        std::function<PairingQRKind()> get;
        std::function<void(PairingQRKind)> set;
        // Bound to the model's pairingQR; the model is held weakly.
        static Selection of(const std::shared_ptr<AppModel>& model);
    };

    PairingQRPicker(Selection selection, qreal width, QWidget* parent = nullptr);

    static QString label(PairingQRKind kind);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace norvale
