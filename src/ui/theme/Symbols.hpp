#pragma once
// The symbols views name ("lock.shield", "iphone", "checkmark.circle.fill"), each drawn as one glyph
// of the Material Design Icons font, tinted when drawn.
// An unknown name draws nothing, so a typo shows as a gap in the picture rather than a crash.
//
// Main thread only (fonts); the table itself is a constant.
#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <optional>

class QPainter;

namespace norvale {

class Symbols {
public:
    // The icon-font code point for a symbol name; absent for a name the table lacks.
    static std::optional<char32_t> glyph(const QString& name);
    // Every name in the table.
    static QStringList names();

    // Draws the symbol centred in `box` at `pixelSize`, in `tint`. The icon font has one weight: a
    // heavier `weight` thickens the glyph's strokes by an outline of its own colour, as a bolder face
    // would (at Black, strokes 8 % of the size thicker).
    static void draw(QPainter& painter, const QRectF& box, const QString& name, qreal pixelSize, const QColor& tint,
                     QFont::Weight weight = QFont::Normal);

    // The symbol of a device platform: "ipados" an iPad, "android" a smartphone, "web" a globe,
    // anything else (iOS included) an iPhone; compared exactly.
    static QString forPlatform(const QString& platform);
};

}  // namespace norvale
