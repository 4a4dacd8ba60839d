#pragma once
// Draws widgets and icons off screen into images, at scale 1 or 2 and in a pinned light or dark
// appearance: the tests probe the pixels, the snapshot renderer writes the files. Sizes are points
// (device-independent pixels); an image of scale 2 has twice the pixels and knows its scale.
//
// Main thread only, with a QApplication running or made by application().
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

#include "ui/theme/Theme.hpp"

class QApplication;
class QWidget;

namespace norvale {

class RenderHarness {
public:
    // The running application, else one made for off-screen rendering (the "offscreen" platform
    // unless QT_QPA_PLATFORM names another). Loads the fonts; throws std::runtime_error when they
    // are missing, since every image would be wrong without them.
    static QApplication& application();

    // The widget laid out at `size` (when empty: the size it was given, else its size hint) and painted with its children,
    // its animated changes landed first so the picture shows the settled state.
    // Transparent where nothing paints, unless `background` is given.
    static QImage render(QWidget& widget, QSize size, qreal scale, Appearance appearance,
                         std::optional<QColor> background = std::nullopt);
    // The icon's pixmap for `size` points at `scale`, drawn in `appearance`.
    static QImage render(const QIcon& icon, QSize size, qreal scale, Appearance appearance);

    // Writes a PNG, creating the folders on the way; false when it cannot.
    static bool writePNG(const QImage& image, const QString& path);

    // The colour of the device pixel covering the point `at` (in points).
    static QColor pixelAt(const QImage& image, QPointF at);
};

}  // namespace norvale
