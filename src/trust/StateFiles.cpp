/*
 * Reads a state file whole into memory, or renames a damaged one so that a new file can take its
 * name. The two functions share no state: a caller reads first, and moves the file aside before it
 * writes over content it could not use.
 */
#include "trust/StateFiles.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "kit/Log.hpp"

namespace norvale {

namespace {
const Logger logger("app");
}

StateFileRead readStateFile(const std::filesystem::path& file) {
    StateFileRead result;
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result.status = errno == ENOENT ? StateFileRead::Status::missing : StateFileRead::Status::unreadable;
        return result;
    }
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal can interrupt the read before any byte arrives; that is no failure, so the same
        // read is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            result.status = StateFileRead::Status::unreadable;
            // Earlier rounds may have filled part of the data; it is dropped so that half a file
            // is not taken for the whole.
            result.data.clear();
            return result;
        }
        if (n == 0) break;
        result.data.append(buffer, size_t(n));
    }
    ::close(fd);
    result.status = StateFileRead::Status::read;
    return result;
}

bool moveAsideCorruptStateFile(const std::filesystem::path& file) {
    std::filesystem::path aside = file;
    aside += ".corrupt";
    if (::rename(file.c_str(), aside.c_str()) != 0) {
        int err = errno;
        if (err == ENOENT) return true;  // gone meanwhile: nothing left to keep
        logger.error("could not move the unreadable state file ", file.string(), " aside: ", std::strerror(err));
        return false;
    }
    logger.warning("the unreadable state file ", file.string(), " was kept as ", aside.string());
    return true;
}

}  // namespace norvale
