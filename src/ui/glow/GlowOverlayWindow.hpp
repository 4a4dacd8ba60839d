#pragma once
// The edge glow over one screen: a frameless, translucent window as large as the screen, above
// every other window, that takes neither clicks (its input shape is empty) nor the focus. It is
// left to the compositing manager: the glow is painted once into a cached image, and the fade and
// the breathing are only the window's opacity, stepped at 30 Hz, so nothing repaints per frame.
//
// Main thread. Made by QtGlowSurfaces for the GlowController, which keeps it until ordered out.
#include <QElapsedTimer>
#include <QRect>
#include <QTimer>
#include <memory>

#include "ui/glow/GlowController.hpp"
#include "ui/components/GlowEdge.hpp"

namespace norvale {

class GlowOverlayWindow final : public GlowWindow {
public:
    // The opacity the breathing multiplies in at `t` seconds: from 1 down to 0.7 and back, 2.4 s
    // each way, easing in and out.
    static double breath(double t);
    static constexpr int ticksPerSecond = 30;

    // Shows the glow over `screenGeometry` (global coordinates), fading in over `fadeInSeconds`.
    GlowOverlayWindow(QRect screenGeometry, GlowEdge::Style style, double fadeInSeconds);
    ~GlowOverlayWindow() override;

    uint32_t windowId() const override;
    void fadeOut(double seconds) override;
    void orderOut() override;

    QWidget& widget() { return *edge_; }
    // The window opacity set at the last tick.
    double opacity() const { return opacity_; }

private:
    void tick();

    std::unique_ptr<GlowEdge> edge_;
    QTimer timer_;
    QElapsedTimer clock_;
    double fadeFrom_ = 0;
    double fadeTo_ = 1;
    double fadeStart_ = 0;
    double fadeSeconds_ = 0;
    double opacity_ = 0;
};

}  // namespace norvale
