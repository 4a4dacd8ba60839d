#include "ui/approval/ApprovalPanelWindow.hpp"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>

#include "linux/x11/FloatingWindowHints.hpp"
#include "ui/approval/ApprovalView.hpp"
#include "ui/theme/Theme.hpp"

namespace norvale {

// The top-level window: the panel's background and its drag handle. Presses the view does not
// take (everything but the buttons) reach it.
class ApprovalPanelWindow::Frame final : public QWidget {
public:
    Frame() {
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFocusPolicy(Qt::NoFocus);
        setWindowTitle(QStringLiteral("Ombrelune approval"));
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::approvalPanelBackground()); }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) grab_ = e->globalPosition().toPoint() - pos();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (grab_ && (e->buttons() & Qt::LeftButton)) move(e->globalPosition().toPoint() - *grab_);
    }
    void mouseReleaseEvent(QMouseEvent*) override { grab_.reset(); }

private:
    std::optional<QPoint> grab_;
};

ApprovalPanelWindow::ApprovalPanelWindow(const ApprovalRequest& request, std::function<void()> deny,
                                         std::function<void()> allow)
    : window_(std::make_unique<Frame>()) {
    view_ = new ApprovalView(request, std::move(deny), std::move(allow), std::nullopt, window_.get());
    const QSize natural = view_->sizeHint();
    view_->setGeometry(QRect(QPoint(0, 0), natural));
    window_->setFixedSize(natural);

    // The hints Qt has no call for go on before the window is mapped, as properties.
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        makeFloatingWindow(x11->connection(), xcb_window_t(window_->winId()));

    window_->setWindowOpacity(0);
    window_->show();
    fade_.setTargetObject(window_.get());
    fade_.setPropertyName("windowOpacity");
    fade_.setStartValue(0.0);
    fade_.setEndValue(1.0);
    fade_.setDuration(fadeInMs);
    fade_.start();
}

ApprovalPanelWindow::~ApprovalPanelWindow() { fade_.stop(); }

QWidget& ApprovalPanelWindow::window() { return *window_; }

uint32_t ApprovalPanelWindow::windowId() const { return uint32_t(window_->winId()); }

Size ApprovalPanelWindow::size() const { return {qreal(window_->width()), qreal(window_->height())}; }

void ApprovalPanelWindow::moveTo(Point topLeft) { window_->move(int(std::lround(topLeft.x)), int(std::lround(topLeft.y))); }

void ApprovalPanelWindow::orderOut() {
    fade_.stop();
    window_->hide();
}

}  // namespace norvale
