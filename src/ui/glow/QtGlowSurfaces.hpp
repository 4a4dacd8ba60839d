#pragma once
// GlowSurfaces on the Qt desktop: one GlowOverlayWindow per QScreen, in Qt's screen order, and
// Qt's screen signals as the screen watcher. On X11 the glow needs a compositing manager, an owner
// of _NET_WM_CM_S<screen>: without one a translucent window would cover the screen with black, so
// no window is made and the reason says why.
//
// Main thread; owned by the application delegate beside the GlowController it serves.
#include <QObject>
#include <functional>
#include <memory>

#include "ui/glow/GlowController.hpp"

class QScreen;

namespace norvale {

class QtGlowSurfaces final : public GlowSurfaces {
public:
    QtGlowSurfaces();
    ~QtGlowSurfaces() override;

    std::optional<std::string> unavailableReason() override;
    std::vector<std::shared_ptr<GlowWindow>> makeWindows(double fadeInSeconds) override;
    void watchScreens(std::function<void()> changed) override;

    // The corner radius of the glow on `screen`: 12 on a built-in panel, square elsewhere.
    static double cornerRadius(const QScreen& screen);

private:
    void watch(QScreen* screen);

    QObject context_;
    std::function<void()> changed_;
};

}  // namespace norvale
