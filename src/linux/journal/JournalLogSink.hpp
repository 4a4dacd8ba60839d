#pragma once
// Where the host's log lines go: the systemd journal, under the identifier "norvale" with the
// category as a field of its own; standard error when no journal is listening.

#include "kit/Log.hpp"

namespace norvale {

struct JournalLogSink {
    // Installs the sink for the whole process.
    static void install();
    // Whether the journal's socket is there to take lines.
    static bool journalAvailable();
    // journald's priority for a level (syslog numbering).
    static int priority(LogLevel level);
};

}  // namespace norvale
