#pragma once
// One host per state folder. A host takes this lock on its state folder before it reads or writes
// anything there, and holds it until the process ends; a second host for the same folder learns
// which process holds it and stops instead of sharing the folder's files and links.
//
// The lock is an open-file-description lock on "host.lock" in the folder, so it conflicts even
// between two holders in one process and goes away with the process however it ends. The file
// holds the holder's process id as text, for the refusal message and for people looking at the
// folder. Not thread-safe; made and dropped on the main thread, owned by the program's entry.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace norvale {

class StateFolderLock {
public:
    static constexpr const char* fileName = "host.lock";

    // Another process holds the folder.
    struct Held {
        std::filesystem::path folder;
        // Its process id, absent when it has not written it yet (it is between taking the lock and
        // writing the file).
        std::optional<pid_t> holder;
        // One line for the person who started the second host.
        std::string message() const;
    };
    // The lock file cannot be made or locked (a folder that cannot be created, no permission).
    struct Failed {
        std::filesystem::path folder;
        std::string reason;
        std::string message() const;
    };

    // Creates the folder (owner-only) when missing and takes the lock without waiting.
    static std::variant<StateFolderLock, Held, Failed> acquire(const std::filesystem::path& folder);
    // The process id written in the folder's lock file, whether or not anyone still holds it.
    static std::optional<pid_t> recordedHolder(const std::filesystem::path& folder);

    StateFolderLock(StateFolderLock&& other) noexcept;
    StateFolderLock& operator=(StateFolderLock&& other) noexcept;
    StateFolderLock(const StateFolderLock&) = delete;
    StateFolderLock& operator=(const StateFolderLock&) = delete;
    // Lets go of the lock; the file stays (removing it could let a third host lock a file that a
    // second one is about to lock under the same name).
    ~StateFolderLock();

    const std::filesystem::path& folder() const { return folder_; }

private:
    StateFolderLock(std::filesystem::path folder, int fd) : folder_(std::move(folder)), fd_(fd) {}

    std::filesystem::path folder_;
    int fd_ = -1;
};

}  // namespace norvale
