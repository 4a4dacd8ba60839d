#pragma once
// Reading a small file of this program's own (settings, state) without trusting what stands at its
// path: another program may have put a named pipe there (opening it waits for a writer), a device
// (/dev/zero never ends), a directory, or a file far larger than any the program writes. Only a
// regular file is read, opened without waiting and only up to a limit; a link to a regular file is
// followed. A failure that says nothing about the file (no descriptor left, an I/O error) is told
// apart, so that the caller can treat that read as failed rather than the file as empty or damaged.
#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>

namespace norvale {

struct RegularFileRead {
    enum class Status {
        read,     // the whole file is in `out`
        missing,  // nothing at the path (or a link to nothing)
        refused,  // no regular file, larger than the limit, or an error that will not pass
        failed,   // a passing error (EMFILE, ENFILE, EIO, ENOMEM, EAGAIN, ENOBUFS, EINTR)
    };
    Status status = Status::missing;
    // Why it was refused or failed, to follow the file's name in a log line: "is a named pipe, not a
    // file", "is larger than 1 MiB", "cannot be read (Too many open files)".
    std::string problem;
};

inline constexpr size_t unlimitedFileSize = std::numeric_limits<size_t>::max();

// Appends the whole file to `out`.
RegularFileRead readRegularFile(const std::filesystem::path& path, std::string& out,
                                size_t maxBytes = unlimitedFileSize);

}  // namespace norvale
