#include "ui/shell/WindowCoordinator.hpp"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include "app/AppModel.hpp"
#include "ui/main/MainWindowView.hpp"
#include "ui/theme/Theme.hpp"
#include "ui/shell/WindowFrames.hpp"

namespace norvale {

namespace {
const QString geometryKey = QStringLiteral("NorvaleMain/geometry");

class WindowBackground : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), Theme::windowBackground());
    }
};
}  // namespace

WindowCoordinator::WindowCoordinator(std::weak_ptr<AppModel> model, std::filesystem::path geometryFile, Content content,
                                     QObject* parent)
    : QObject(parent), model_(std::move(model)), geometryFile_(std::move(geometryFile)), content_(std::move(content)) {
    // The host lives in the tray: its windows come and go, the process stays.
    QApplication::setQuitOnLastWindowClosed(false);
}

WindowCoordinator::~WindowCoordinator() {
    // A window still on screen at the end has not been saved by a hide yet.
    if (main_ && main_->isVisible()) saveGeometry();
    delete main_.data();
    delete onboarding_.data();
    delete support_.data();
}

QWidget* WindowCoordinator::makeWindow(const QString& title, QSize size, QWidget* content) {
    auto* window = new WindowBackground;
    window->setWindowTitle(title);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    window->resize(size);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame({}, size);
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    return window;
}

void WindowCoordinator::showMain() {
    auto model = model_.lock();
    if (!model) return;
    if (!main_) {
        main_ = makeWindow(QStringLiteral("Ombrelune"), mainSize,
                           new MainWindowView(model));
        main_->setMinimumSize(mainMinimumSize);
        if (const QByteArray frame = WindowFrames::load(geometryFile_, geometryKey); !frame.isEmpty())
            WindowFrames::restore(*main_, frame);
        main_->installEventFilter(this);
    }
    bringToFront(main_);
}

void WindowCoordinator::showOnboarding(std::function<void()> onFinish) {
    if (!model_.lock()) return;
    QWidget* content = content_.onboarding ? content_.onboarding(std::move(onFinish)) : new QWidget;
    // An earlier onboarding window left on screen would be a second, stale copy of the flow.
    if (onboarding_) {
        onboarding_->close();
        onboarding_->deleteLater();
    }
    onboarding_ = makeWindow(QStringLiteral("Welcome to Ombrelune"), onboardingSize, content);
    bringToFront(onboarding_);
}

void WindowCoordinator::showSupport() {
    if (!model_.lock()) return;
    // The form at its own height when it needs more than the usual size.
    const auto ownSize = [](const QWidget& content) { return supportSize.expandedTo(content.sizeHint()); };
    if (!support_) {
        QPointer<QWidget>* self = &support_;
        auto close = [self] {
            if (*self) (*self)->close();
        };
        QWidget* content = content_.support ? content_.support(close) : new QWidget;
        support_ = makeWindow(QStringLiteral("Contact Support"), ownSize(*content), content);
        supportContent_ = content;
    } else if (!support_->isVisible()) {
        // Each opening at that size again: a window that grew for an error line would keep the
        // height after the line has gone ("Done" clears it), a blank band under the buttons.
        support_->resize(ownSize(*supportContent_));
    }
    bringToFront(support_);
}

void WindowCoordinator::bringToFront(QWidget* window) {
    // Minimized from its title bar, a window stays iconic through show() and raise(), and Qt holds
    // its activation back until it is mapped again: taking the state off asks the window manager to
    // map it, and the activation follows once it is.
    if (window->windowState() & Qt::WindowMinimized)
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    // Chosen in the tray panel, the window takes the panel's place. Qt closes an open popup itself
    // when a window is shown anew, but not for one shown before, which the panel would go on covering.
    while (QWidget* popup = QApplication::activePopupWidget())
        if (!popup->close()) break;
    window->show();
    window->raise();
    window->activateWindow();
}

bool WindowCoordinator::eventFilter(QObject* watched, QEvent* event) {
    // Once per hide (a close hides the window too), not at every step of a drag.
    if (watched == main_ && event->type() == QEvent::Hide) saveGeometry();
    return QObject::eventFilter(watched, event);
}

void WindowCoordinator::saveGeometry() const {
    if (!main_) return;
    WindowFrames::save(geometryFile_, geometryKey, main_->saveGeometry());
}

}  // namespace norvale
