#pragma once
// Logging under the subsystem "app.norvale.mac", one category per area ("app", "server", "session",
// "input", "capture", "video", "audio", "extend", "web", "services"). The protocol library knows
// nothing of where lines go: the host installs a sink (journald) and tests may install their own.
// Values that could identify a user or carry a secret go through `privateValue`, which hides them
// unless NORVALE_LOG_PRIVATE=1 is set for debugging; values a peer chose (a device's name, model,
// platform or id, a key name, a request's method) go through `peerValue`, so that no peer can write
// a line of its own or a line without end.
#include <cstddef>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>

namespace norvale {

inline constexpr size_t peerValueMaxChars = 64;

enum class LogLevel { debug, info, notice, warning, error, fault };

using LogSink = std::function<void(LogLevel, std::string_view category, std::string_view message)>;

// Replaces the sink (stderr by default); pass nullptr to go back to stderr. Thread-safe.
void setLogSink(LogSink sink);
void logMessage(LogLevel level, std::string_view category, std::string_view message);
std::string privateValue(std::string_view value);
// `value` as one stretch of a log line: control characters (C0, DEL, C1), line and paragraph
// separators and the bidirectional controls written as escapes (\n, \x1B, \u202E), a backslash as
// two, stray bytes as U+FFFD, and cut after `maxChars` characters with "…".
std::string peerValue(std::string_view value, size_t maxChars = peerValueMaxChars);
const char* logLevelName(LogLevel level);

class Logger {
public:
    explicit constexpr Logger(std::string_view category) : category_(category) {}

    template <typename... Args> void debug(const Args&... a) const { write(LogLevel::debug, a...); }
    template <typename... Args> void info(const Args&... a) const { write(LogLevel::info, a...); }
    template <typename... Args> void notice(const Args&... a) const { write(LogLevel::notice, a...); }
    template <typename... Args> void warning(const Args&... a) const { write(LogLevel::warning, a...); }
    template <typename... Args> void error(const Args&... a) const { write(LogLevel::error, a...); }
    template <typename... Args> void fault(const Args&... a) const { write(LogLevel::fault, a...); }

private:
    template <typename... Args> void write(LogLevel level, const Args&... a) const {
        std::ostringstream s;
        (s << ... << a);
        logMessage(level, category_, s.str());
    }
    std::string_view category_;
};

}  // namespace norvale
