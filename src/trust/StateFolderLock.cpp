/*
 * Claims a state folder for one host by locking a file inside it, and records the process id
 * there. The lock belongs to the open descriptor, so the object that acquire returns owns both:
 * moving it hands them over, and destroying it closes the descriptor and lets go. When the lock is
 * taken already, acquire reads the recorded id back to name the holder.
 */
#include "trust/StateFolderLock.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "trust/StateFile.hpp"

namespace norvale {

std::string StateFolderLock::Held::message() const {
    std::string who = holder ? "another host (process " + std::to_string(*holder) + ")" : "another host";
    return who + " is already using the state folder " + folder.string();
}

std::string StateFolderLock::Failed::message() const {
    return "cannot lock the state folder " + folder.string() + ": " + reason;
}

std::variant<StateFolderLock, StateFolderLock::Held, StateFolderLock::Failed> StateFolderLock::acquire(
    const std::filesystem::path& folder) {
    if (!StateFile::createDirectories(folder)) return Failed{folder, std::strerror(errno)};
    const auto path = folder / fileName;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Failed{folder, path.string() + ": " + std::strerror(errno)};
    // Zeroed start and length cover the whole file however long it grows, and an
    // open-file-description lock requires l_pid to be 0.
    struct flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        // close may change errno, so it is kept first. Both EAGAIN and EACCES mean a conflicting
        // lock; other errors are failures.
        int error = errno;
        ::close(fd);
        if (error == EAGAIN || error == EACCES) return Held{folder, recordedHolder(folder)};
        return Failed{folder, std::strerror(error)};
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Written only once the lock is held, so a refused host leaves the holder's id alone.
    // Truncating first removes the rest of a longer old id.
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != ssize_t(pid.size())) {
        int error = errno;
        ::close(fd);
        return Failed{folder, path.string() + ": " + std::strerror(error)};
    }
    return StateFolderLock(folder, fd);
}

std::optional<pid_t> StateFolderLock::recordedHolder(const std::filesystem::path& folder) {
    int fd = ::open((folder / fileName).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    char text[32];
    ssize_t n = ::read(fd, text, sizeof text);
    ::close(fd);
    if (n <= 0) return std::nullopt;
    pid_t pid = 0;
    auto [end, ec] = std::from_chars(text, text + n, pid);
    // The number must end at a newline or at the end of what was read: "4711\n" gives 4711, while
    // "4711x", "0" and an empty file give nothing.
    if (ec != std::errc() || pid <= 0 || (end != text + n && *end != '\n')) return std::nullopt;
    return pid;
}

StateFolderLock::StateFolderLock(StateFolderLock&& other) noexcept
    : folder_(std::move(other.folder_)), fd_(other.fd_) {
    // The moved-from object must not close the descriptor, as that would drop the lock under its
    // new owner.
    other.fd_ = -1;
}

StateFolderLock& StateFolderLock::operator=(StateFolderLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        folder_ = std::move(other.folder_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

StateFolderLock::~StateFolderLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace norvale
