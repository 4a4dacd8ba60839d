// The desktop application: a QApplication on the X11 platform plugin, the desktop's light or dark
// mode, the delegate and its views, the tray item, SIGTERM and SIGINT read on the main thread, and
// the local socket through which a second launch for the same state folder brings the main window
// forward.
#include "main/DesktopEntry.hpp"

#include <sys/signalfd.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <cstring>

#include "app/AppDelegate.hpp"
#include "app/AppModel.hpp"
#include "app/LinuxHostPlatform.hpp"
#include "app/ReopenListener.hpp"
#include "app/SingleInstance.hpp"
#include "app/StopSignals.hpp"
#include "kit/Log.hpp"
#include "ui/shell/DesktopShell.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/menubar/MenuBarExtra.hpp"
#include "ui/components/ShellActions.hpp"
#include "ui/shell/QtMainQueue.hpp"
#include "ui/menubar/MenuBarPanel.hpp"
#include "ui/shell/QtUpdateAlerts.hpp"
#include "ui/theme/DesktopAppearance.hpp"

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
    // Before any window, and as early as can be: the portal's answer travels while the host starts,
    // so it is usually in before the first window paints (a later one repaints every window).
    DesktopAppearance appearance;

    auto mainQueue = std::make_shared<QtMainQueue>();
    // One desktop for the model's links and the update check's: a link that nothing opens is told
    // to the user in an alert with its address, not only to the log.
    auto platform = std::make_shared<LinuxHostPlatform>(std::string(), LaunchAtLogin::hostOf(config),
                                                        [mainQueue](const std::string& url) {
                                                            mainQueue->post([url] { reportUnopenedLink(url); });
                                                        });
    auto delegate = AppDelegate::make({mainQueue, platform, {}, [] { QCoreApplication::exit(0); },
                                       std::make_shared<QtUpdateAlerts>()});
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

    setUpdateCheckHandler([weak] {
        if (auto self = weak.lock()) self->checkForUpdates();
    });
    setOpenLinkHandler([platform](const std::string& url) { platform->openURL(url); });

    DesktopShell views(delegate->model(), *mainQueue, stateFolder / "window-frames.ini", delegate->support());
    auto model = delegate->model();
    MenuBarExtra tray(
        model,
        [](std::shared_ptr<AppModel> model, std::function<void()> onOpen) -> QWidget* {
            return new MenuBarPanel(std::move(model), false, std::move(onOpen));
        },
        [&views] { views.showMain(); });
    QObject::connect(&appearance, &DesktopAppearance::changed, &tray, &MenuBarExtra::refreshIcon);
    // Shown whatever the desktop offers now: a tray that starts later still gets the icon.
    const bool trayShown = MenuBarExtra::trayAvailable();
    tray.show();

    ReopenListener reopenServer(mainQueue, [weak] {
        if (auto self = weak.lock()) self->reopen();
    });
    if (const auto socket = SingleInstance::socketPath(stateFolder)) reopenServer.listen(*socket);

    // The main window first: the first-run guide that the launch may open then comes in front of it.
    if (!trayShown) {
        log.notice("no system tray on this desktop: the main window opens instead of a tray icon");
        views.showMain();
    }
    delegate->finishLaunching(config, views);

    const int status = QApplication::exec();
    setOrderlyQuitHandler({});
    setUpdateCheckHandler({});
    setOpenLinkHandler({});
    reopenServer.close();
    return status;
}

}  // namespace norvale
