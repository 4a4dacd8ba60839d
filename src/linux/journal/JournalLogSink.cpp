/*
 * Picks the process's log sink once, in `install`, from two checks: whether the journal's socket
 * exists and whether someone reads standard error. The choice is not made again later, but the
 * journal sink still falls back to standard error for a single line that cannot be sent.
 */
#include "linux/journal/JournalLogSink.hpp"

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#include <systemd/sd-journal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace norvale {

namespace {

// The views need not end in a zero byte, so each is printed with its length as the precision.
void toStderr(LogLevel level, std::string_view category, std::string_view message) {
    std::fprintf(stderr, "norvale[%.*s] %s: %.*s\n", static_cast<int>(category.size()), category.data(),
                 logLevelName(level), static_cast<int>(message.size()), message.data());
}

}  // namespace

bool JournalLogSink::journalAvailable() {
    struct stat st {};
    return ::stat("/run/systemd/journal/socket", &st) == 0 && S_ISSOCK(st.st_mode);
}

int JournalLogSink::priority(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return LOG_DEBUG;
    case LogLevel::info: return LOG_INFO;
    case LogLevel::notice: return LOG_NOTICE;
    case LogLevel::warning: return LOG_WARNING;
    case LogLevel::error: return LOG_ERR;
    case LogLevel::fault: return LOG_CRIT;
    }
    return LOG_INFO;
}

bool JournalLogSink::isReadStream(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    if (const char* stream = std::getenv("JOURNAL_STREAM")) {
        unsigned long long dev = 0, ino = 0;
        // With "8:1234" both device 8 and inode 1234 must match: a child inherits the variable
        // even when its standard error was redirected elsewhere.
        if (std::sscanf(stream, "%llu:%llu", &dev, &ino) == 2 && dev == st.st_dev && ino == st.st_ino) return false;
    }
    if (::isatty(fd)) return true;
    // /dev/null is a character device and no terminal, so it counts as unread.
    return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISREG(st.st_mode);
}

void JournalLogSink::install() {
    if (!journalAvailable() || isReadStream(STDERR_FILENO)) {
        setLogSink(toStderr);
        return;
    }
    setLogSink([](LogLevel level, std::string_view category, std::string_view message) {
        // The journal call formats with %s, which needs zero-terminated text, hence the copies.
        std::string text(message);
        std::string cat(category);
        int rc = sd_journal_send("MESSAGE=%s", text.c_str(), "PRIORITY=%d", priority(level),
                                 "SYSLOG_IDENTIFIER=norvale", "NORVALE_SUBSYSTEM=app.norvale.mac",
                                 "NORVALE_CATEGORY=%s", cat.c_str(), nullptr);
        if (rc < 0) toStderr(level, category, message);
    });
}

}  // namespace norvale
