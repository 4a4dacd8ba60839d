#include "ui/glow/GlowOverlayWindow.hpp"

#include <QEasingCurve>
#include <QGuiApplication>
#include <cmath>

#include <xcb/xcb.h>

namespace norvale {

namespace {

double easeInOut(double u) { return QEasingCurve(QEasingCurve::InOutSine).valueForProgress(std::clamp(u, 0.0, 1.0)); }

}  // namespace

double GlowOverlayWindow::breath(double t) {
    constexpr double half = 2.4;
    const double phase = std::fmod(std::max(t, 0.0), 2 * half);
    const double u = phase < half ? phase / half : (2 * half - phase) / half;
    return 1.0 - 0.3 * easeInOut(u);
}

GlowOverlayWindow::GlowOverlayWindow(QRect screenGeometry, GlowEdge::Style style, double fadeInSeconds)
    : edge_(std::make_unique<GlowEdge>(style)) {
    // Unmanaged by the window manager: it sits above everything mapped before it, on every desktop,
    // and is never given the focus; the empty input shape passes every click to what lies below.
    // A tool window, not a plain one: showing a plain window makes Qt close the open popup (the tray
    // panel), and the overlay must leave every other window as it is.
    edge_->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::X11BypassWindowManagerHint | Qt::WindowTransparentForInput |
                          Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint);
    edge_->setAttribute(Qt::WA_ShowWithoutActivating);
    edge_->setAttribute(Qt::WA_TranslucentBackground);
    edge_->setWindowTitle(QStringLiteral("Ombrelune glow"));
    edge_->setGeometry(screenGeometry);
    edge_->setWindowOpacity(0);
    edge_->show();
    edge_->raise();

    fadeSeconds_ = fadeInSeconds;
    clock_.start();
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    timer_.start(1000 / ticksPerSecond);
    tick();
}

GlowOverlayWindow::~GlowOverlayWindow() = default;

uint32_t GlowOverlayWindow::windowId() const { return uint32_t(edge_->winId()); }

void GlowOverlayWindow::fadeOut(double seconds) {
    const double now = double(clock_.nsecsElapsed()) / 1e9;
    // Start from where the fade stands now, so a fade-out during the fade-in does not jump.
    const double u = fadeSeconds_ > 0 ? (now - fadeStart_) / fadeSeconds_ : 1;
    fadeFrom_ = fadeFrom_ + (fadeTo_ - fadeFrom_) * easeInOut(u);
    fadeTo_ = 0;
    fadeStart_ = now;
    fadeSeconds_ = seconds;
}

void GlowOverlayWindow::orderOut() {
    timer_.stop();
    edge_->hide();
}

void GlowOverlayWindow::tick() {
    const double now = double(clock_.nsecsElapsed()) / 1e9;
    const double u = fadeSeconds_ > 0 ? (now - fadeStart_) / fadeSeconds_ : 1;
    const double alpha = fadeFrom_ + (fadeTo_ - fadeFrom_) * easeInOut(u);
    const double opacity = alpha * breath(now);
    // The window manager's opacity has 8 bits that show; skip steps nobody could see.
    if (std::abs(opacity - opacity_) < 1.0 / 512) return;
    opacity_ = opacity;
    edge_->setWindowOpacity(opacity);
    // Qt leaves the new opacity in its request buffer until something else flushes it, which on an
    // application with nothing else to draw takes many seconds: the fade and the breathing stood still.
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) xcb_flush(x11->connection());
}

}  // namespace norvale
