#include "ui/MenuBarTexts.hpp"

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

QString oneLine(const std::string& text) {
    QString line = QString::fromStdString(text);
    for (QChar& c : line)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
            c.category() == QChar::Separator_Paragraph)
            c = u' ';
    // A name sent by a device may carry explicit direction controls (embeddings, overrides,
    // isolates) that would reorder the text around it ("Phone \u202Etxt.exe" reading "exe.txt");
    // without them it still reads in its own script's direction.
    line.removeIf([](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x200E || u == 0x200F ||
               u == 0x061C;
    });
    return line;
}

}  // namespace norvale::menubartexts
