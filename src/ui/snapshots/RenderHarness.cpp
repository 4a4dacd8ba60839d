#include "ui/snapshots/RenderHarness.hpp"

#include <QAbstractAnimation>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLayout>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "ui/theme/Fonts.hpp"

namespace norvale {
namespace {

QImage blankImage(QSize size, qreal scale) {
    QImage image(QSize(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    // Text is laid out at the screen's dpi; the image must report the same or fonts change size.
    const int dotsPerMeter = int(std::lround(Fonts::logicalDpi() / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    image.fill(Qt::transparent);
    return image;
}

}  // namespace

QApplication& RenderHarness::application() {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QString why;
        if (!Fonts::load(&why)) throw std::runtime_error(why.toStdString());
        return *app;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "norvale";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    QString why;
    if (!Fonts::load(&why)) throw std::runtime_error(why.toStdString());
    return *app;
}

QImage RenderHarness::render(QWidget& widget, QSize size, qreal scale, Appearance appearance,
                             std::optional<QColor> background) {
    Theme::AppearanceOverride pinned(appearance);
    const bool showHere = !widget.parentWidget() && !widget.isVisible();
    if (showHere) {
        widget.setAttribute(Qt::WA_DontShowOnScreen);
        widget.show();
    }
    widget.ensurePolished();
    if (size.isEmpty()) {
        // A size the caller set stands; otherwise the widget's own preference.
        size = widget.testAttribute(Qt::WA_Resized) ? widget.size()
                                                    : widget.sizeHint().expandedTo(widget.minimumSizeHint());
        size = size.expandedTo(QSize(1, 1));
    }
    widget.resize(size);
    if (widget.layout()) widget.layout()->activate();
    QCoreApplication::processEvents();
    // A picture shows the settled state: changes still on their way land now. Endless ones (the
    // pulses) have no end to land on and are drawn where they are.
    bool landed = false;
    for (auto* animation : widget.findChildren<QAbstractAnimation*>()) {
        if (animation->state() == QAbstractAnimation::Running && animation->totalDuration() > 0) {
            animation->setCurrentTime(animation->totalDuration());
            landed = true;
        }
    }
    // What landed may have moved things: lay the widget out again (nested layouts ask by event).
    if (landed) {
        for (int pass = 0; pass < 3; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (widget.layout()) widget.layout()->activate();
        QCoreApplication::processEvents();
    }

    QImage image = blankImage(size, scale);
    if (background) image.fill(*background);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    if (showHere) widget.hide();
    return image;
}

QImage RenderHarness::render(const QIcon& icon, QSize size, qreal scale, Appearance appearance) {
    Theme::AppearanceOverride pinned(appearance);
    QImage image = blankImage(size, scale);
    QPainter painter(&image);
    icon.paint(&painter, QRect(QPoint(), size));
    return image;
}

bool RenderHarness::writePNG(const QImage& image, const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    return image.save(path, "PNG");
}

QColor RenderHarness::pixelAt(const QImage& image, QPointF at) {
    const qreal scale = image.devicePixelRatio();
    const QPoint pixel(int(std::floor(at.x() * scale)), int(std::floor(at.y() * scale)));
    return image.pixelColor(pixel);
}

}  // namespace norvale
