#pragma once
// Reading state files, and keeping a damaged one safe. A state file that cannot be read or parsed
// counts as empty, and the next write would replace it: before that write it is moved aside to
// "<name>.corrupt", so one bad byte or a transient read error never silently loses what it held.
#include <filesystem>
#include <string>

namespace norvale {

struct StateFileRead {
    enum class Status { missing, read, unreadable };
    Status status = Status::missing;
    std::string data;  // the whole file when `read`
};

// A file that does not exist is `missing`; any other failure to open or read it is `unreadable`.
StateFileRead readStateFile(const std::filesystem::path& file);

// Renames `file` to "<file>.corrupt" (replacing an older copy) and logs it. False when the rename
// failed; the caller goes on with its write all the same.
bool moveAsideCorruptStateFile(const std::filesystem::path& file);

}  // namespace norvale
