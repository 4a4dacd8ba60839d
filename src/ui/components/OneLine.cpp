#include "ui/components/OneLine.hpp"

#include <QList>
#include <algorithm>

namespace norvale {

namespace {

// The characters that open or close an embedding, an override or an isolate. A name has no use for
// them, and one left open reorders whatever stands after it: "Phone \u202Etxt.exe" reads "Phone exe.txt".
bool directionalFormatting(char16_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

bool rightToLeft(QChar::Direction direction) {
    return direction == QChar::DirR || direction == QChar::DirAL || direction == QChar::DirAN;
}

}  // namespace

QString oneLine(const std::string& text) {
    const QString source = QString::fromStdString(text);
    QString line;
    line.reserve(source.size() + 2);
    for (QChar c : source) {
        if (directionalFormatting(c.unicode())) continue;
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
            c.category() == QChar::Separator_Paragraph)
            c = u' ';
        line += c;
    }
    const QList<uint> points = line.toUcs4();
    const bool isolate =
        std::any_of(points.begin(), points.end(), [](uint p) { return rightToLeft(QChar::direction(char32_t(p))); });
    // Right-to-left letters run in their own direction inside a first-strong isolate, and the text
    // placed around the name (a tooltip's "Disconnect ", a sentence that quotes it) keeps its order.
    if (isolate) line = QChar(0x2068) + line + QChar(0x2069);
    return line;
}

}  // namespace norvale
