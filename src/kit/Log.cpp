/*
 * Carries log lines to the installed sink, or to stderr when there is none, and prepares values
 * for them. The sink lives in one slot behind one mutex; setLogSink replaces it and logMessage
 * copies it. The value helpers only return text, so a caller applies them while putting the
 * message together: logMessage passes its text on unchanged.
 */
#include "kit/Log.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "kit/Utf8.hpp"

namespace norvale {
namespace {

std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}
LogSink& sinkSlot() {
    static LogSink s;
    return s;
}

}  // namespace

const char* logLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::debug: return "debug";
        case LogLevel::info: return "info";
        case LogLevel::notice: return "notice";
        case LogLevel::warning: return "warning";
        case LogLevel::error: return "error";
        case LogLevel::fault: return "fault";
    }
    return "?";
}

void setLogSink(LogSink sink) {
    std::lock_guard lock(sinkMutex());
    sinkSlot() = std::move(sink);
}

void logMessage(LogLevel level, std::string_view category, std::string_view message) {
    LogSink sink;
    {
        // The lock covers the copy alone. A sink may therefore log or call setLogSink itself
        // without a deadlock, but a sink just replaced can still receive a call already under way.
        std::lock_guard lock(sinkMutex());
        sink = sinkSlot();
    }
    if (sink) {
        sink(level, category, message);
        return;
    }
    if (level == LogLevel::debug && !std::getenv("NORVALE_LOG_DEBUG")) return;
    std::fprintf(stderr, "[%s] %.*s: %.*s\n", logLevelName(level), int(category.size()), category.data(),
                 int(message.size()), message.data());
}

std::string privateValue(std::string_view value) {
    // Read once, on the first call; changing the environment later has no effect in this process.
    static const bool reveal = [] {
        const char* v = std::getenv("NORVALE_LOG_PRIVATE");
        return v && std::string_view(v) == "1";
    }();
    return reveal ? std::string(value) : std::string("<private>");
}

namespace {

bool needsEscape(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
}

void appendEscape(std::string& out, char32_t c) {
    static constexpr char hex[] = "0123456789ABCDEF";
    switch (c) {
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        default: break;
    }
    if (c < 0x80) {
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 0xF];
        return;
    }
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(c >> shift) & 0xF];
}

}  // namespace

std::string peerValue(std::string_view value, size_t maxChars) {
    // Only the part that can show is looked at: a character takes at most four bytes, so the
    // window always holds one character more than is shown when there is more, and a megabyte name
    // costs no more than a short one.
    const size_t window = (maxChars + 1) * 4;
    const std::string text = utf8::cleaned(value.substr(0, window));
    std::string out;
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++chars) {
        // Tested only while text remains, so a value of exactly maxChars characters gets no
        // ellipsis.
        if (chars == maxChars) {
            out += "\u2026";
            return out;
        }
        const auto b0 = uint8_t(text[i]);
        const size_t length = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
        // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for two, three or
        // four bytes. E2 80 AE gives 0x2, then 0x80, then 0x202E, which is escaped. The loop needs
        // whole sequences, hence the cleaning above.
        char32_t c = length == 1 ? b0 : b0 & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) c = (c << 6) | (uint8_t(text[i + k]) & 0x3F);
        // Doubled so that a backslash and an n typed by the peer cannot be mistaken for an escaped
        // line break.
        if (c == '\\') out += "\\\\";
        else if (needsEscape(c)) appendEscape(out, c);
        else out.append(text, i, length);
        i += length;
    }
    return out;
}

}  // namespace norvale
