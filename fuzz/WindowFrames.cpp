// Arbitrary bytes as the main window's saved frame, put back onto a window that is not shown, on the
// off-screen platform's one screen. Nothing may crash, and a frame that is put back must fit the
// screen; one that is not must leave the window as it was.
#include <cstdint>
#include <cstdlib>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "support/MemoryFile.hpp"
#include "ui/shell/WindowFrames.hpp"

using namespace norvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::MemoryFile quiet;
    static QApplication* application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    (void)application;
    const QList<QRect> areas{QGuiApplication::primaryScreen()->availableGeometry()};
    QWidget window;
    window.setGeometry(100, 100, 940, 680);
    const QRect before = window.geometry();
    const QByteArray saved(reinterpret_cast<const char*>(data), qsizetype(size));
    if (WindowFrames::restore(window, saved)) {
        if (!WindowFrames::fits(window.normalGeometry(), areas)) std::abort();
    } else if (window.geometry() != before || window.windowState() != Qt::WindowNoState) {
        std::abort();
    }
    return 0;
}
