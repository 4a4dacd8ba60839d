#include "ui/components/PlainToolTip.hpp"

#include <QFontMetricsF>
#include <QStringList>
#include <QToolTip>

namespace norvale {

QString plainToolTip(const QString& text) {
    if (text.isEmpty()) return {};
    const QFontMetricsF metrics(QToolTip::font());
    QStringList lines = text.split(u'\n');
    for (QString& line : lines) {
        if (metrics.horizontalAdvance(line) <= plainToolTipLineWidth) continue;
        // U+009C would have the cut read the line as a list of alternatives and show only one.
        line.replace(QChar(0x9C), u' ');
        line = metrics.elidedText(line, Qt::ElideRight, plainToolTipLineWidth);
    }
    // Always markup, whatever the text looks like: left to Qt's guess, an escaped text that does not
    // look like markup would show its escapes ("&amp;"). Its lines are kept as they are, unwrapped,
    // as Qt draws a tooltip of plain text.
    return QStringLiteral("<p style=\"white-space:pre\">") + lines.join(u'\n').toHtmlEscaped() +
           QStringLiteral("</p>");
}

}  // namespace norvale
