#pragma once
// Reading a small file of this program's own (settings, state) without trusting what stands at its
// path: another program may have put a named pipe there (opening it waits for a writer), a device
// (/dev/zero never ends), a directory, or a file far larger than any the program writes. Only a
// regular file is read, opened without waiting and only up to a limit; a link to a regular file is
// followed. A file that is there but cannot be read (no access to it or to its folder, an I/O error,
// no descriptor left) is told apart from one refused for what it is: it says nothing about what the
// file holds, so the caller treats that read as failed rather than the file as empty or damaged.
#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>

namespace norvale {

struct RegularFileRead {
    enum class Status {
        read,     // the whole file is in `out`
        missing,  // nothing at the path (or a link to nothing)
        refused,  // no regular file, larger than the limit, or a path that cannot lead to one (ELOOP, ENOTDIR)
        failed,   // cannot be read now (EACCES, EPERM, EIO, EMFILE, ENFILE, ENOMEM, ...): nothing is known of it
    };
    Status status = Status::missing;
    // Why it was refused or failed, to follow the file's name in a log line: "is a named pipe, not a
    // file", "is larger than 1 MiB", "cannot be read (Permission denied)".
    std::string problem;
};

inline constexpr size_t unlimitedFileSize = std::numeric_limits<size_t>::max();

// Appends the whole file to `out`.
RegularFileRead readRegularFile(const std::filesystem::path& path, std::string& out,
                                size_t maxBytes = unlimitedFileSize);

}  // namespace norvale
