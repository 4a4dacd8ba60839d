#include "ui/shell/WindowFrames.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <QDataStream>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "kit/AtomicFile.hpp"
#include "kit/Log.hpp"
#include "kit/RegularFile.hpp"

namespace norvale::WindowFrames {

namespace {

const Logger log("app");

// A saved frame is under a hundred bytes; anything near this is not one.
constexpr size_t maxFileBytes = 64 * 1024;

QList<QRect> availableAreas() {
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens()) areas.append(screen->availableGeometry());
    return areas;
}

// The file is in the INI form the widgets library's settings class writes (files from earlier runs
// were written by it, and it reads ours): "[Section]", then "name=@ByteArray(...)" with the bytes
// escaped as that class escapes them. Only what that form needs is read: comments, quoting,
// backslash escapes and line continuations.

std::pair<std::string, std::string> sectionAndName(const std::string& key) {
    const size_t slash = key.rfind('/');
    if (slash == std::string::npos) return {"General", key};
    return {key.substr(0, slash), key.substr(slash + 1)};
}

char hexDigit(unsigned value) { return "0123456789abcdef"[value & 0xF]; }

std::string hexEscape(unsigned char c) {
    std::string out = "\\x";
    if (c >= 0x10) out += hexDigit(c >> 4);
    out += hexDigit(c);
    return out;
}

bool isHex(unsigned char c) { return std::isxdigit(c) != 0; }

std::string byteArrayValue(const QByteArray& bytes) {
    std::string out = "@ByteArray(";
    bool needsQuotes = false;
    // After a numeric escape a hex digit would read as part of it, so it is escaped too.
    bool escapeNextIfHex = false;
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        if (c == ';' || c == ',' || c == '=') needsQuotes = true;
        if (escapeNextIfHex && isHex(c)) {
            out += hexEscape(c);
            continue;
        }
        escapeNextIfHex = false;
        switch (c) {
        case '\0': out += "\\0"; escapeNextIfHex = true; break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        case '"':
        case '\\':
            out += '\\';
            out += char(c);
            break;
        default:
            if (c <= 0x1F || c >= 0x7F) {
                out += hexEscape(c);
                escapeNextIfHex = true;
            } else {
                out += char(c);
            }
        }
    }
    out += ')';
    if (needsQuotes) return '"' + out + '"';
    return out;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The next logical line from `pos`: it ends at a line break or a ';' outside quotes (what follows a
// ';' is a comment); a backslash keeps the character after it, a line break included.
std::string_view nextLine(std::string_view text, size_t& pos) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r'))
        ++pos;
    const size_t start = pos;
    bool inQuotes = false;
    while (pos < text.size()) {
        const char c = text[pos];
        if ((c == '\n' || c == '\r') && !inQuotes) break;
        if (c == ';' && !inQuotes) {
            const size_t end = pos;
            while (pos < text.size() && text[pos] != '\n' && text[pos] != '\r') ++pos;
            return text.substr(start, end - start);
        }
        if (c == '"') inQuotes = !inQuotes;
        if (c == '\\' && pos + 1 < text.size()) ++pos;
        ++pos;
    }
    return text.substr(start, pos - start);
}

// A value's text, unquoted and unescaped; absent for a list (a ',' outside quotes), a character
// beyond one byte, or a byte outside ASCII written as it is.
std::optional<std::string> unescapedValue(std::string_view text) {
    static constexpr std::pair<char, char> named[] = {{'a', '\a'}, {'b', '\b'},  {'f', '\f'}, {'n', '\n'},
                                                      {'r', '\r'}, {'t', '\t'},  {'v', '\v'}, {'"', '"'},
                                                      {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    text = trimmed(text);
    std::string out;
    bool inQuotes = false, quoted = false;
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i++]);
        if (c == '"') {
            inQuotes = !inQuotes;
            quoted = true;
            continue;
        }
        if (c == ',' && !inQuotes) return std::nullopt;
        if (c >= 0x80) return std::nullopt;
        if (c != '\\') {
            out += char(c);
            continue;
        }
        if (i >= text.size()) break;
        const char e = text[i++];
        const auto* letter = std::find_if(std::begin(named), std::end(named), [e](auto n) { return n.first == e; });
        if (letter != std::end(named)) {
            out += letter->second;
            continue;
        }
        const bool hex = e == 'x';
        if ((hex && i < text.size() && isHex(static_cast<unsigned char>(text[i]))) || (e >= '0' && e <= '7')) {
            unsigned value = hex ? 0 : unsigned(e - '0');
            while (i < text.size()) {
                const auto d = static_cast<unsigned char>(text[i]);
                if (hex ? !isHex(d) : (d < '0' || d > '7')) break;
                value = value * (hex ? 16 : 8) + unsigned(std::isdigit(d) ? d - '0' : std::tolower(d) - 'a' + 10);
                if (value > 0xFF) return std::nullopt;
                ++i;
            }
            out += char(value);
            continue;
        }
        // An escaped line break joins the lines; any other escaped character is dropped.
        if ((e == '\n' || e == '\r') && i < text.size() && (text[i] == '\n' || text[i] == '\r') && text[i] != e) ++i;
    }
    if (!quoted) {
        // Unquoted trailing spaces are not part of the value.
        while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
    }
    return out;
}

// The bytes stored under `name` in `section` (the last such line wins); absent when there are none
// or they are not a byte array.
std::optional<QByteArray> storedBytes(std::string_view text, std::string_view section, std::string_view name) {
    std::optional<std::string_view> found;
    std::string_view current;
    size_t pos = 0;
    while (pos < text.size()) {
        const std::string_view line = nextLine(text, pos);
        if (line.empty()) continue;
        if (line.front() == '[') {
            // An unclosed header names the rest of its line, as the settings class reads it.
            const size_t close = line.find(']');
            current = trimmed(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos || current != section || trimmed(line.substr(0, equals)) != name)
            continue;
        found = line.substr(equals + 1);
    }
    if (!found) return std::nullopt;
    const std::optional<std::string> value = unescapedValue(*found);
    static constexpr std::string_view prefix = "@ByteArray(";
    if (!value || !value->starts_with(prefix) || !value->ends_with(')')) return std::nullopt;
    return QByteArray(value->data() + prefix.size(), qsizetype(value->size() - prefix.size() - 1));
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
    std::string text;
    const RegularFileRead read = readRegularFile(file, text, maxFileBytes);
    switch (read.status) {
    case RegularFileRead::Status::missing:
        return {};
    case RegularFileRead::Status::refused:
    case RegularFileRead::Status::failed:
        log.notice(file.filename().string(), " ", read.problem, "; the main window opens centred");
        return {};
    case RegularFileRead::Status::read:
        break;
    }
    const auto [section, name] = sectionAndName(key.toStdString());
    return storedBytes(text, section, name).value_or(QByteArray());
}

void save(const std::filesystem::path& file, const QString& key, const QByteArray& frame) {
    const auto [section, name] = sectionAndName(key.toStdString());
    const std::string text = "[" + section + "]\n" + name + "=" + byteArrayValue(frame) + "\n";
    // A new file renamed over the name: a link, pipe or device found there is replaced, never written
    // through, and the frame is the owner's alone from the first byte.
    if (!writeFileAtomically(file, text, 0600))
        log.warning("the main window's frame could not be saved in ", file.filename().string(), " (",
                    std::strerror(errno), ")");
}

}  // namespace norvale::WindowFrames
