#include "ui/shell/WindowFrames.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include <QDataStream>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>

#include "kit/Log.hpp"

namespace norvale::WindowFrames {

namespace {

const Logger log("app");

QList<QRect> availableAreas() {
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens()) areas.append(screen->availableGeometry());
    return areas;
}

// The frame the window had when it was not maximized, as the widgets library lays out its saved
// geometry (a magic number, a version, the outer frame, then this).
std::optional<QRect> savedNormalFrame(const QByteArray& saved) {
    QDataStream stream(saved);
    stream.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0, minor = 0;
    QRect frame, normal;
    stream >> magic >> major >> minor >> frame >> normal;
    if (stream.status() != QDataStream::Ok || magic != 0x1D9D0CB) return std::nullopt;
    return normal;
}

}  // namespace

bool fits(const QRect& frame, const QList<QRect>& availableAreas) {
    if (!frame.isValid()) return false;
    for (const QRect& area : availableAreas)
        if (area.contains(frame.center()))
            return frame.width() <= area.width() && frame.height() <= area.height();
    return false;
}

bool restore(QWidget& window, const QByteArray& saved) {
    const QRect before = window.geometry();
    const Qt::WindowStates stateBefore = window.windowState();
    // What the window comes back to when it is not maximized is what must fit: as saved, and as the
    // widgets library puts it back (it moves some frames on its own).
    const QList<QRect> areas = availableAreas();
    const std::optional<QRect> normal = savedNormalFrame(saved);
    if (normal && fits(*normal, areas) && window.restoreGeometry(saved) && fits(window.normalGeometry(), areas))
        return true;
    window.setWindowState(stateBefore);
    window.setGeometry(before);
    log.notice("the main window's saved frame does not fit the screens now; it opens centred");
    return false;
}

QByteArray load(const std::filesystem::path& file, const QString& key) {
    const QSettings saved(QString::fromStdString(file.string()), QSettings::IniFormat);
    return saved.value(key).toByteArray();
}

void save(const std::filesystem::path& file, const QString& key, const QByteArray& frame) {
    // Owner-only before Qt writes it: Qt keeps the mode of the file it replaces, so a file made now,
    // or left readable by an earlier run, is made 0600 first.
    if (int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600); fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
    QSettings saved(QString::fromStdString(file.string()), QSettings::IniFormat);
    saved.setValue(key, frame);
}

}  // namespace norvale::WindowFrames
