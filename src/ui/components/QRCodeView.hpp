#pragma once
// Shows a text, in practice a pairing or download link, as a QR code that a phone camera can scan
// from this computer's screen. The modules come from the process-wide matrix cache and are drawn
// as vector shapes: rounded modules, rounded finder rings, a paper card with a quiet zone of two
// modules and, with the logo, the application glyph in a hole in the middle. The view keeps the
// last drawing it made, so a repaint that changes nothing it shows costs one image copy. A text that cannot be
// encoded (an empty one, one too long) shows the blank paper card, and is tried again at every draw.
//
// Reads only its own fields; main thread only. Owned by its parent widget.
#include <QColor>
#include <QImage>
#include <QWidget>
#include <string>

#include "ui/components/QRMatrixCache.hpp"

class QPainter;
class QRectF;

namespace norvale {

class QRCodeView : public QWidget {
public:
    // The ink the pairing views use: a warm near-black, the same in light and dark.
    static QColor pairingInk() { return QColor(22, 20, 18); }

    QRCodeView(std::string text, bool showsLogo, QColor ink, QColor paper, QWidget* parent = nullptr);

    const std::string& text() const { return text_; }
    void setText(std::string text);
    bool showsLogo() const { return showsLogo_; }
    void setShowsLogo(bool showsLogo);
    void setColors(QColor ink, QColor paper);

    // The process's one cache of matrices, shared by every QR view.
    static QRMatrixCache& cache();

    // Draws the code for `text` into `bounds` as the view does: the square is centred in `bounds`.
    static void paint(QPainter& painter, const QRectF& bounds, const std::string& text, bool showsLogo, QColor ink,
                      QColor paper);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What the kept picture shows: a redraw with the same key (every animation frame that only
    // moves the view) copies the picture instead of drawing a thousand shapes again.
    struct Drawn {
        std::string text;
        QSize size;
        qreal scale = 0;
        QRgb ink = 0;
        QRgb paper = 0;
        bool showsLogo = false;
        bool operator==(const Drawn&) const = default;
    };

    std::string text_;
    bool showsLogo_ = true;
    QColor ink_;
    QColor paper_;
    Drawn drawnKey_;
    QImage drawn_;
};

}  // namespace norvale
