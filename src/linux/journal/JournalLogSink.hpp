#pragma once
// Where the host's log lines go: standard error when someone reads it (a terminal, a pipe, a file:
// the person who started the host, or the program that started it), else the systemd journal, under
// the identifier "norvale" with the category as a field of its own; standard error when no journal
// is listening. Standard error that systemd connected to the journal (it says so in JOURNAL_STREAM)
// counts as the journal, so those lines keep their fields.

#include "kit/Log.hpp"

namespace norvale {

struct JournalLogSink {
    // Installs the sink for the whole process.
    static void install();
    // Whether the journal's socket is there to take lines.
    static bool journalAvailable();
    // Whether lines written to `fd` are read by someone: a terminal, a pipe, a socket or a regular
    // file, other than the journal stream named in $JOURNAL_STREAM ("device:inode").
    static bool isReadStream(int fd);
    // journald's priority for a level (syslog numbering).
    static int priority(LogLevel level);
};

}  // namespace norvale
