// The desktop application: a QApplication on the X11 platform plugin, the delegate and its views,
// the tray item, SIGTERM and SIGINT read on the main thread, and the local socket through which a
// second launch for the same state folder brings the main window forward.
#include "main/DesktopEntry.hpp"

#include <sys/signalfd.h>
#include <unistd.h>

#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <cstring>

#include "app/AppDelegate.hpp"
#include "app/AppModel.hpp"
#include "app/LinuxHostPlatform.hpp"
#include "app/SingleInstance.hpp"
#include "app/StopSignals.hpp"
#include "kit/Log.hpp"
#include "ui/DesktopShell.hpp"
#include "ui/Fonts.hpp"
#include "ui/MenuBarExtra.hpp"
#include "ui/ShellActions.hpp"
#include "ui/QtMainQueue.hpp"
#include "ui/MenuBarPanel.hpp"
#include "ui/QtUpdateAlerts.hpp"

namespace norvale {

namespace {

const Logger log("app");

// Reads SIGTERM and SIGINT on the main thread: the caller blocked both in every thread.
class SignalWatcher {
public:
    explicit SignalWatcher(std::function<void(int)> received)
        : received_(std::move(received)), fd_(StopSignals::openDescriptor()) {
        if (fd_ < 0) return;
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
            signalfd_siginfo info{};
            while (::read(fd_, &info, sizeof info) == ssize_t(sizeof info)) received_(int(info.ssi_signo));
        });
    }
    ~SignalWatcher() {
        notifier_.reset();
        if (fd_ >= 0) ::close(fd_);
    }
    bool watching() const { return fd_ >= 0; }

private:
    std::function<void(int)> received_;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

// Answers a second launch for the same state folder: "show" brings the main window forward.
void listenForReopen(QLocalServer& server, const std::filesystem::path& socket, std::function<void()> reopen) {
    // Only the holder of the folder's lock gets here, so a socket file left by a host that died is stale.
    QLocalServer::removeServer(QString::fromStdString(socket.string()));
    server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server.listen(QString::fromStdString(socket.string()))) {
        log.warning("a second launch cannot reach this one: ", server.errorString().toStdString());
        return;
    }
    QObject::connect(&server, &QLocalServer::newConnection, &server, [&server, reopen] {
        while (QLocalSocket* peer = server.nextPendingConnection()) {
            QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            QObject::connect(peer, &QLocalSocket::readyRead, peer, [peer, reopen] {
                if (!peer->canReadLine()) return;
                if (peer->readLine(64) == SingleInstance::request) {
                    reopen();
                    peer->write(SingleInstance::reply);
                }
                peer->disconnectFromServer();
            });
        }
    });
}

}  // namespace

int runDesktopApplication(const AppConfig& config, const std::filesystem::path& stateFolder, int, char** argv) {
    // Capture and input speak X11, so the windows go to the X display too, also on a Wayland
    // session that offers one.
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Qt reads only the program name: the host's own options are not Qt's to interpret.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication application(qtArgc, qtArgv);
    QApplication::setApplicationName(QStringLiteral("Ombrelune"));
    // Windows come and go; only the orderly stop ends the application.
    QApplication::setQuitOnLastWindowClosed(false);
    QString missing;
    if (!Fonts::load(&missing)) log.warning("drawing with fallback fonts: ", missing.toStdString());

    auto mainQueue = std::make_shared<QtMainQueue>();
    auto delegate = AppDelegate::make({mainQueue, std::make_shared<LinuxHostPlatform>(), {},
                                       [] { QCoreApplication::exit(0); }, std::make_shared<QtUpdateAlerts>()});
    std::weak_ptr<AppDelegate> weak = delegate;
    auto quit = [weak] {
        if (auto self = weak.lock()) self->requestQuit();
    };
    setOrderlyQuitHandler(quit);

    SignalWatcher stopSignals([quit](int signal) {
        log.info("stopping on signal ", signal);
        quit();
    });
    if (!stopSignals.watching()) log.error("cannot watch for SIGTERM: ", std::strerror(errno));

    auto checkForUpdates = [weak] {
        if (auto self = weak.lock()) self->checkForUpdates();
    };
    setUpdateCheckHandler(checkForUpdates);

    DesktopShell views(delegate->model(), *mainQueue, stateFolder / "window-frames.ini", delegate->support(),
                       checkForUpdates);
    auto model = delegate->model();
    MenuBarExtra tray(
        model,
        [checkForUpdates](std::shared_ptr<AppModel> model, std::function<void()> onOpen) -> QWidget* {
            return new MenuBarPanel(std::move(model), false, std::move(onOpen), {}, checkForUpdates);
        },
        [&views] { views.showMain(); });
    // Shown whatever the desktop offers now: a tray that starts later still gets the icon.
    const bool trayShown = MenuBarExtra::trayAvailable();
    tray.show();

    QLocalServer reopenServer;
    const auto socket = SingleInstance::socketPath(stateFolder);
    if (socket) listenForReopen(reopenServer, *socket, [weak] {
        if (auto self = weak.lock()) self->reopen();
    });

    delegate->finishLaunching(config, views);
    if (!trayShown) {
        log.notice("no system tray on this desktop: the main window opens instead of a tray icon");
        views.showMain();
    }

    const int status = QApplication::exec();
    setOrderlyQuitHandler({});
    setUpdateCheckHandler({});
    reopenServer.close();
    return status;
}

}  // namespace norvale
