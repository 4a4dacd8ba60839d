#include "ui/MenuBarTexts.hpp"

#include <QList>

#include <algorithm>
#include <cmath>

#include "kit/AddressText.hpp"

namespace norvale::menubartexts {

std::string activityText(const SessionSnapshot& session) {
    if (!session.streaming) return "Connected";
    std::string text = session.extended ? "Second display" : "Streaming";
    // A rate that is not a finite number says nothing about the stream: leave it out.
    if (std::isfinite(session.fps) && session.fps > 0)
        text += " \u00B7 " + std::to_string(std::llround(session.fps)) + " fps";
    return text;
}

std::optional<std::string> permissionWarning(bool screenRecordingGranted, bool accessibilityGranted) {
    if (!screenRecordingGranted && !accessibilityGranted) return "Screen Recording and Accessibility are off";
    if (!screenRecordingGranted) return "Screen Recording is off \u2014 phones can\u2019t see the screen";
    if (!accessibilityGranted) return "Accessibility is off \u2014 taps and typing won\u2019t work";
    return std::nullopt;
}

bool showsDeviceList(const std::vector<ApprovalRequest>& approvals, const ServerSnapshot& server) {
    return !approvals.empty() || !server.authenticated().empty();
}

std::optional<std::string> connectLine(const ServerSnapshot& server) {
    if (server.addresses.empty() || !server.port) return std::nullopt;
    return "or connect to " + addresstext::withPort(server.addresses.front(), *server.port);
}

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

}  // namespace norvale::menubartexts
