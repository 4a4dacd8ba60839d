#include "kit/RegularFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace norvale {

namespace {

using Status = RegularFileRead::Status;

// Errors about what stands at the path. Every other one (no access to the file or its folder, an I/O
// error, no descriptor or memory left) says nothing about the file, which may read a moment later:
// a file its owner made unreadable for a while must not be taken for a damaged one and replaced.
bool aboutThePath(int error) { return error == ELOOP || error == ENOTDIR || error == ENAMETOOLONG; }

std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "is a directory, not a file";
    if (S_ISFIFO(mode)) return "is a named pipe, not a file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a file";
    if (S_ISSOCK(mode)) return "is a socket, not a file";
    return "is not a regular file";
}

std::string tooLarge(size_t maxBytes) {
    if (maxBytes % (size_t(1) << 20) == 0) return "is larger than " + std::to_string(maxBytes >> 20) + " MiB";
    return "is larger than " + std::to_string(maxBytes) + " bytes";
}

RegularFileRead refused(std::string why) { return {Status::refused, std::move(why)}; }

RegularFileRead failedWith(int error) {
    if (error == ENOENT) return {Status::missing, {}};
    return {aboutThePath(error) ? Status::refused : Status::failed,
            std::string("cannot be read (") + std::strerror(error) + ")"};
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

RegularFileRead readRegularFile(const std::filesystem::path& path, std::string& out, size_t maxBytes) {
    // Looked at before it is opened: opening a pipe waits for a writer, and a device may never end.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return failedWith(errno);
    if (!S_ISREG(info.st_mode)) return refused(kindOf(info.st_mode));
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) return failedWith(errno);
    // What was opened is what counts: the path may have been replaced since it was looked at.
    if (::fstat(fd.get(), &info) != 0) return failedWith(errno);
    if (!S_ISREG(info.st_mode)) return refused(kindOf(info.st_mode));
    if (size_t(info.st_size) > maxBytes) return refused(tooLarge(maxBytes));
    size_t taken = 0;
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failedWith(errno);
        if (n == 0) return {Status::read, {}};
        // A file that grows while it is read is held to the same limit.
        if (size_t(n) > maxBytes - taken) return refused(tooLarge(maxBytes));
        taken += size_t(n);
        out.append(buffer, size_t(n));
    }
}

}  // namespace norvale
