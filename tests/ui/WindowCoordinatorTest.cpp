// Runs on a real X server: window creation, hiding on close and geometry go through the xcb platform.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include <QApplication>
#include <QDataStream>
#include <QScreen>
#include <QSettings>
#include <QTimer>

#include "ModelFixture.hpp"
#include "support/TestServers.hpp"
#include "ui/snapshots/RenderHarness.hpp"
#include "ui/shell/WindowCoordinator.hpp"
#include "ui/shell/WindowFrames.hpp"

using namespace norvale;
using namespace norvale::test;

namespace {

// Shares one X server and one application among the tests, while each test gets its own folder and
// model. The server is started once for the suite and is not stopped in TearDownTestSuite, so it
// stays up behind the application's connection until the program's statics are destroyed.
class WindowCoordinatorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = std::make_unique<XServer>();
        // Both variables must be set before the application is made, since Qt picks its platform
        // and display at that moment. The assertion below catches an application that came up on
        // another platform, where these tests would prove nothing about X.
        setenv("DISPLAY", server_->display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        RenderHarness::application();
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }
    static void TearDownTestSuite() {}

    // Lets the X server and Qt settle the requests made so far.
    static void settle() {
        // A round returns early once no events are pending, so 20 rounds of 20 ms are a ceiling of
        // roughly 400 ms and not a fixed wait.
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    // New for each test, so tests that use the same file name, such as windows.ini, do not see
    // each other's frames.
    TempDir dir_;
    // Keeps the model alive for the whole test; a coordinator whose model is gone opens no
    // windows, as the orphan case below shows.
    std::shared_ptr<AppModel> model_ = makeModel();
    inline static std::unique_ptr<XServer> server_;
};

}  // namespace

TEST_F(WindowCoordinatorTest, MainWindowIsMadeOnceAndKeepsItsGeometry) {
    const std::string geometry = dir_.file("windows.ini");
    QRect moved;
    {
        // The scope ends this coordinator before the second one reads the same file, which stands
        // in for a restart of the program.
        WindowCoordinator windows(model_, geometry);
        windows.showMain();
        QWidget* first = windows.mainWindow();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->size(), QSize(940, 680));
        EXPECT_EQ(first->minimumSize(), QSize(820, 600));
        windows.showMain();
        EXPECT_EQ(windows.mainWindow(), first);

        first->setGeometry(40, 50, 1000, 700);
        settle();
        // Read back after settling, so the later comparison uses the frame the window really got
        // and not the one asked for.
        moved = first->geometry();
        // Moving writes nothing yet; the close does.
        EXPECT_FALSE(QSettings(QString::fromStdString(geometry), QSettings::IniFormat).contains("NorvaleMain/geometry"));
        // Closing hides the window but keeps the widget: the next showMain() must bring back the
        // same pointer at the size it was moved to, not at the initial 940 by 680.
        first->close();
        settle();
        EXPECT_FALSE(first->isVisible());
        windows.showMain();
        settle();
        EXPECT_EQ(windows.mainWindow(), first);
        EXPECT_TRUE(first->isVisible());
        EXPECT_EQ(first->size(), QSize(1000, 700));
    }
    // A later run puts the saved frame back instead of centring.
    WindowCoordinator again(model_, geometry);
    again.showMain();
    settle();
    EXPECT_EQ(again.mainWindow()->geometry().size(), moved.size());
    EXPECT_EQ(again.mainWindow()->geometry().topLeft(), moved.topLeft());
}

// A run that ends with the window still open keeps its last frame too.
TEST_F(WindowCoordinatorTest, FrameOfAWindowOpenAtTheEndIsKept) {
    const std::string geometry = dir_.file("open.ini");
    QRect moved;
    {
        // No close() is called here, so the frame has to be in the file by the time the
        // coordinator's destructor has run at the end of this scope.
        WindowCoordinator windows(model_, geometry);
        windows.showMain();
        settle();
        windows.mainWindow()->setGeometry(70, 80, 900, 640);
        settle();
        moved = windows.mainWindow()->geometry();
    }
    WindowCoordinator again(model_, geometry);
    again.showMain();
    settle();
    EXPECT_EQ(again.mainWindow()->geometry(), moved);
}

namespace {

// A frame file as another program could write it: the saved-geometry layout of the widgets library,
// for a screen of the test server's width.
QByteArray craftedFrame(QRect normal, bool maximized = false) {
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // The stream version fixes how a QRect is encoded: four 32-bit numbers, left, top, right and
    // bottom. With three rectangles of 16 bytes and 18 bytes of other fields the result is 66
    // bytes. The explicit integer types matter, as a field of another width would shift all that
    // follow.
    stream.setVersion(QDataStream::Qt_4_0);
    stream << quint32(0x1D9D0CB) << quint16(3) << quint16(0) << normal << normal << qint32(0) << quint8(maximized)
           << quint8(0) << qint32(1280) << normal;
    return bytes;
}

}  // namespace

// Whatever the frame file says, the main window opens on a screen and no larger than it.
TEST_F(WindowCoordinatorTest, ACraftedFrameThatDoesNotFitIsIgnored) {
    struct Case {
        // Serves as the trace text and as the file name, so it must differ from case to case and
        // hold no slash.
        const char* what;
        QRect frame;
        bool maximized;
        // True when the window must take the stored frame; otherwise it must open at
        // WindowCoordinator::mainSize.
        bool kept;
    };
    const QRect fitting(70, 80, 900, 640);
    // The first frame covers the whole screen instead of missing it: from x = -1354 a width of
    // 32767 reaches x = 31412. A test for mere overlap with the screen would therefore let it
    // through. The fourth and fifth have an acceptable size and fail by position alone.
    for (const auto& c : std::vector<Case>{
             {"32767 square far up and left", QRect(-1354, -2159, 32767, 32767), false, false},
             {"32767 square, maximized", QRect(-1354, -2159, 32767, 32767), true, false},
             {"larger than the screen", QRect(0, 0, 1400, 900), false, false},
             {"off every screen", QRect(5000, 5000, 900, 640), false, false},
             {"above the screen", QRect(100, -2000, 900, 640), false, false},
             {"fits", fitting, false, true},
         }) {
        SCOPED_TRACE(c.what);
        const std::string file = dir_.file(std::string(c.what) + ".ini");
        {
            // The temporary QSettings is destroyed at the end of the statement, which writes the
            // file before the coordinator opens it.
            QSettings(QString::fromStdString(file), QSettings::IniFormat)
                .setValue("NorvaleMain/geometry", craftedFrame(c.frame, c.maximized));
        }
        WindowCoordinator windows(model_, file);
        windows.showMain();
        settle();
        QWidget* window = windows.mainWindow();
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_TRUE(screen.contains(window->geometry())) << window->geometry().x() << "," << window->geometry().y()
                                                         << " " << window->width() << "x" << window->height();
        // A refused frame is checked by size only; the containment check above covers its
        // position.
        if (c.kept) EXPECT_EQ(window->geometry(), fitting);
        else EXPECT_EQ(window->size(), WindowCoordinator::mainSize);
        EXPECT_FALSE(window->isMaximized());
    }
}

// Made owner-only, and one an earlier run left readable to all is tightened.
TEST_F(WindowCoordinatorTest, TheFrameFileIsTheOwnersOnly) {
    // With this mask a plainly created file would come out as 0644, so a mode of 0600 must come
    // from the code under test and not from the environment of the run.
    const mode_t old = ::umask(022);
    for (bool leftReadable : {false, true}) {
        const std::string file = dir_.file(leftReadable ? "earlier.ini" : "window-frames.ini");
        if (leftReadable) {
            QSettings(QString::fromStdString(file), QSettings::IniFormat).setValue("Other/key", 1);
            ::chmod(file.c_str(), 0644);
        }
        {
            WindowCoordinator windows(model_, file);
            windows.showMain();
            settle();
            // The close is what makes the coordinator write the frame, and so create or tighten
            // the file.
            windows.mainWindow()->close();
            settle();
        }
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
        // Shows that the file with the right mode also holds the frame, including in the round
        // where another key was there first.
        EXPECT_FALSE(WindowFrames::load(file, "NorvaleMain/geometry").isEmpty());
    }
    ::umask(old);
}

// Closing the support window keeps it for the next call, whereas each showOnboarding() makes a new
// window, perhaps with a new callback.
TEST_F(WindowCoordinatorTest, SupportReusedOnboardingReplacedAndNothingWithoutModel) {
    WindowCoordinator windows(model_, dir_.file("windows.ini"));
    windows.showSupport();
    QWidget* support = windows.supportWindow();
    ASSERT_NE(support, nullptr);
    EXPECT_EQ(support->size(), QSize(500, 560));
    support->close();
    windows.showSupport();
    EXPECT_EQ(windows.supportWindow(), support);

    windows.showOnboarding([] {});
    // A QPointer turns null if the earlier window is deleted, so the checks below never touch a
    // dead widget. They accept a deleted window as well as a hidden one, and in the deleted case
    // the inequality demands that a new window exists.
    QPointer<QWidget> first = windows.onboardingWindow();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), QSize(720, 540));
    windows.showOnboarding([] {});
    settle();
    EXPECT_NE(windows.onboardingWindow(), first.data());
    EXPECT_TRUE(!first || !first->isVisible());  // the earlier one no longer stays on screen

    // The only shared pointer made here ends with the inner scope, so the coordinator is built on
    // an expired model. Each show call must then do nothing, and the accessors stay null.
    std::weak_ptr<AppModel> gone;
    {
        auto model = makeModel();
        gone = model;
    }
    WindowCoordinator orphan(gone, dir_.file("other.ini"));
    orphan.showMain();
    orphan.showSupport();
    orphan.showOnboarding([] {});
    EXPECT_EQ(orphan.mainWindow(), nullptr);
    EXPECT_EQ(orphan.supportWindow(), nullptr);
    EXPECT_EQ(orphan.onboardingWindow(), nullptr);
}

TEST_F(WindowCoordinatorTest, ClosingEveryWindowKeepsTheHostRunning) {
    WindowCoordinator windows(model_, dir_.file("windows.ini"));
    windows.showMain();
    windows.showSupport();
    windows.showOnboarding([] {});
    // Runs once exec() has started the loop, so the closes happen while the application is really
    // running. The 300 ms that follow give a quit caused by the last close time to take effect and
    // be noticed.
    QTimer::singleShot(0, [&] {
        windows.mainWindow()->close();
        windows.supportWindow()->close();
        windows.onboardingWindow()->close();
        // Only this says the loop is over; a quit on the last close would end it with 0 first.
        QTimer::singleShot(300, [] { QCoreApplication::exit(42); });
    });
    EXPECT_EQ(QApplication::exec(), 42);
    // Qt has this setting on by default, so it must have been switched off for the whole
    // application.
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());
}
