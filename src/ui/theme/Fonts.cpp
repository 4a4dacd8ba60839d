/*
 * Registers font files with Qt and builds fonts from the family names Qt reports back, which the
 * three file-level strings keep for the rest of the run. Size, weight and antialiasing are set in
 * system(); the monospaced, symbol and tracked fonts start from it and change the family, style
 * hint or letter spacing. Until load() has filled a name, the getters answer with a fixed one, so
 * a font can still be made but Qt may substitute another face.
 */
#include "ui/theme/Fonts.hpp"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <algorithm>

namespace norvale {
namespace {

// The families Qt registered, filled by load().
QString interFamily;
QString iconFamily;
QString monoFamily;

// An empty result means failure, including a file that registers without yielding a family; `why`
// may be null.
QString addFont(const QString& path, QString* why) {
    const int id = QFontDatabase::addApplicationFont(path);
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        if (why) *why = QStringLiteral("font not found: ") + path;
        return {};
    }
    return families.first();
}

}  // namespace

bool Fonts::load(QString* why) {
    // monoFamily is not tested because its absence never fails a load. After a failed call the
    // files are registered again.
    if (!interFamily.isEmpty() && !iconFamily.isEmpty()) return true;
    const QString inter = QStringLiteral("/usr/share/fonts/opentype/inter/");
    for (const char* face : {"Inter-Regular.otf", "Inter-Medium.otf", "Inter-SemiBold.otf", "Inter-Bold.otf"}) {
        const QString family = addFont(inter + QLatin1String(face), why);
        if (family.isEmpty()) return false;
        // Each face overwrites the name, so the last one's family is what system() asks for.
        interFamily = family;
    }
    iconFamily = addFont(QStringLiteral("/usr/share/fonts/truetype/materialdesignicons-webfont/materialdesignicons-webfont.ttf"), why);
    if (iconFamily.isEmpty()) return false;
    monoFamily = addFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"), why);
    // A missing fixed-width face is replaced, yet addFont() has already written to `why`: only the
    // return value tells failure.
    if (monoFamily.isEmpty()) monoFamily = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    return true;
}

qreal Fonts::logicalDpi() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInch() : 96.0;
}

// "11:11" and "20:05" both measure four widest digits plus a colon. Advances are summed character
// by character, so kerning is not counted.
qreal Fonts::steadyWidth(const QFont& font, const QString& text) {
    const QFontMetricsF metrics(font);
    qreal digit = 0;
    for (QChar c = u'0'; c <= u'9'; c = QChar(c.unicode() + 1)) digit = std::max(digit, metrics.horizontalAdvance(c));
    qreal width = 0;
    for (QChar c : text) width += c.isDigit() ? digit : metrics.horizontalAdvance(c);
    return width;
}

QString Fonts::systemFamily() { return interFamily.isEmpty() ? QStringLiteral("Inter") : interFamily; }

QString Fonts::symbolFamily() { return iconFamily.isEmpty() ? QStringLiteral("Material Design Icons") : iconFamily; }

// At 96 dpi, 13.5 pixels become 13.5 * 72 / 96 = 10.125 points.
QFont Fonts::system(qreal pixelSize, QFont::Weight weight) {
    QFont font(systemFamily());
    // setPixelSize takes whole pixels only; the point size keeps fractions (13.5, 11.5), so the size
    // goes in as points at the screen's logical dpi, which off-screen images share (RenderHarness).
    font.setPointSizeF(pixelSize * 72.0 / logicalDpi());
    font.setWeight(weight);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QFont Fonts::tracked(qreal pixelSize, QFont::Weight weight, qreal tracking, bool monospace) {
    QFont font = monospace ? monospaced(pixelSize, weight) : system(pixelSize, weight);
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

QFont Fonts::monospaced(qreal pixelSize, QFont::Weight weight) {
    QFont font = system(pixelSize, weight);
    font.setFamily(monoFamily.isEmpty() ? QStringLiteral("monospace") : monoFamily);
    font.setStyleHint(QFont::Monospace);
    return font;
}

QFont Fonts::symbols(qreal pixelSize) {
    QFont font = system(pixelSize);
    font.setFamily(symbolFamily());
    return font;
}

}  // namespace norvale
