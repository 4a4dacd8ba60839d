#pragma once
// The main window's frame between runs: kept in a small INI file in the state folder (owner-only and
// replaced in one step like the other state files) and put back only when it fits this desktop now.
// The file may have been written by another program, or on another set of screens: a frame larger
// than the available area of the screen it would be on, or off every screen, is not put back. What
// stands at the file's name is not trusted either: only a small regular file is read, without
// waiting, and saving replaces whatever is there (a link, a pipe) rather than writing through it.
//
// Main thread (Qt widgets).
#include <filesystem>

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QString>

class QWidget;

namespace norvale::WindowFrames {

// Whether a window with this frame can be on screen: its centre on one of `availableAreas`, and it is
// no larger than that area.
bool fits(const QRect& frame, const QList<QRect>& availableAreas);

// Puts `saved` (QWidget::saveGeometry's bytes) onto `window`, which is not shown yet, and keeps it
// when it fits the screens' available areas now. Otherwise `window` keeps its place, size and state,
// one line is logged, and the answer is false.
bool restore(QWidget& window, const QByteArray& saved);

// The frame stored under `key` ("Section/name"); empty when there is none, or when the file is no
// regular file, is too large or cannot be read now (one line is logged).
QByteArray load(const std::filesystem::path& file, const QString& key);
// Replaces the file with one that holds the frame under `key` and nothing else, readable by its
// owner only. A failure is logged and leaves the file as it was.
void save(const std::filesystem::path& file, const QString& key, const QByteArray& frame);

}  // namespace norvale::WindowFrames
