#pragma once
// The two fonts every view draws with, loaded from the distribution's font packages so text and
// icons look the same on every machine: Inter for text and the Material Design Icons font for
// symbols; a fixed-width face for technical values. Sizes are device-independent pixels.
//
// Main thread only; load() runs once, after the QGuiApplication exists.
#include <QFont>
#include <QString>

namespace norvale {

class Fonts {
public:
    // Registers the fonts with Qt; false (with the missing file in `why`) when one is not installed.
    static bool load(QString* why = nullptr);

    static QFont system(qreal pixelSize, QFont::Weight weight = QFont::Normal);
    static QFont monospaced(qreal pixelSize, QFont::Weight weight = QFont::Normal);
    static QFont symbols(qreal pixelSize);
    // The system font with `tracking` points of letter spacing (negative tightens a large title).
    static QFont tracked(qreal pixelSize, QFont::Weight weight, qreal tracking, bool monospaced = false);

    // The width of `text` in `font` with every digit counted at the font's widest digit: room for a
    // number that changes (a count, a clock) that keeps its size while the number ticks.
    static qreal steadyWidth(const QFont& font, const QString& text);

    // Points per inch of the screen text is laid out for; off-screen images take the same.
    static qreal logicalDpi();
    static QString systemFamily();
    static QString symbolFamily();
};

}  // namespace norvale
