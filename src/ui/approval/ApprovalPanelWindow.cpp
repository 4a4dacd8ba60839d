/*
 * Wraps an ApprovalView in a top-level frame, sizes the frame to the view and fades it in. The
 * constructor does the whole set-up in order: view and size, window hints, zero opacity, show,
 * then the animation. The frame paints the rounded background and handles dragging, and it adapts
 * its corners to whether a compositor was found at construction.
 */
#include "ui/approval/ApprovalPanelWindow.hpp"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include "linux/x11/FloatingWindowHints.hpp"
#include "ui/approval/ApprovalView.hpp"
#include "ui/theme/Theme.hpp"

// Last: Xlib's macros clash with Qt's names.
#include <X11/Xlib.h>

namespace norvale {

// The top-level window: the panel's background and its drag handle. Presses the view does not
// take (everything but the buttons) reach it.
class ApprovalPanelWindow::Frame final : public QWidget {
public:
    explicit Frame(bool composited) : composited_(composited) {
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
        setAttribute(Qt::WA_ShowWithoutActivating);
        // Without a compositor a translucent window's clear pixels would show black.
        if (composited_) setAttribute(Qt::WA_TranslucentBackground);
        setFocusPolicy(Qt::NoFocus);
        setWindowTitle(QStringLiteral("Ombrelune approval"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(shape(), Theme::approvalPanelBackground());
    }
    void resizeEvent(QResizeEvent*) override {
        // The mask is cut from the current size, so it has to be rebuilt on each resize.
        if (!composited_) setMask(QRegion(shape().toFillPolygon().toPolygon()));
    }
    void mousePressEvent(QMouseEvent* e) override {
        // Keeps the pointer's offset inside the window: a press at (110, 60) on a window at (100,
        // 50) stores (10, 10), and each move subtracts it again, so the window does not jump to
        // the pointer.
        if (e->button() == Qt::LeftButton) grab_ = e->globalPosition().toPoint() - pos();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (grab_ && (e->buttons() & Qt::LeftButton)) move(e->globalPosition().toPoint() - *grab_);
    }
    void mouseReleaseEvent(QMouseEvent*) override { grab_.reset(); }

private:
    QPainterPath shape() const { return Theme::roundedRect(QRectF(rect()), cornerRadius); }

    bool composited_;
    std::optional<QPoint> grab_;
};

namespace {

bool compositing() {
    // The interface is null when Qt does not run on X11; that counts as no compositor.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 && compositorOwner(x11->connection(), DefaultScreen(x11->display()));
}

}  // namespace

ApprovalPanelWindow::ApprovalPanelWindow(const ApprovalRequest& request, std::function<void()> deny,
                                         std::function<void()> allow)
    : window_(std::make_unique<Frame>(compositing())) {
    // The frame is the view's parent and deletes it, so view_ is only a borrowed pointer.
    view_ = new ApprovalView(request, std::move(deny), std::move(allow), std::nullopt, window_.get());
    view_->setCornerRadius(cornerRadius);
    // The view's size hint sets both view and window, and the window is then fixed at it; stacking
    // relies on a size that does not change.
    const QSize natural = view_->sizeHint();
    view_->setGeometry(QRect(QPoint(0, 0), natural));
    window_->setFixedSize(natural);

    // The hints Qt has no call for go on before the window is mapped, as properties.
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        makeFloatingWindow(x11->connection(), xcb_window_t(window_->winId()));

    // Zero opacity goes on before show(), or the panel could flash fully opaque before the fade
    // starts.
    window_->setWindowOpacity(0);
    window_->show();
    fade_.setTargetObject(window_.get());
    fade_.setPropertyName("windowOpacity");
    fade_.setStartValue(0.0);
    fade_.setEndValue(1.0);
    fade_.setDuration(fadeInMs);
    fade_.start();
}

// Ends the animation while the window it writes to still exists.
ApprovalPanelWindow::~ApprovalPanelWindow() { fade_.stop(); }

QWidget& ApprovalPanelWindow::window() { return *window_; }

uint32_t ApprovalPanelWindow::windowId() const { return uint32_t(window_->winId()); }

Size ApprovalPanelWindow::size() const { return {qreal(window_->width()), qreal(window_->height())}; }

void ApprovalPanelWindow::moveTo(Point topLeft) { window_->move(int(std::lround(topLeft.x)), int(std::lround(topLeft.y))); }

void ApprovalPanelWindow::orderOut() {
    // Without the stop, a fade still under way would go on changing a hidden window.
    fade_.stop();
    window_->hide();
}

}  // namespace norvale
