#include "trust/StateFile.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kit/AtomicFile.hpp"
#include "kit/Log.hpp"
#include "kit/NorvaleJSON.hpp"

namespace norvale {

namespace {

const Logger log("services");

// Errors that say nothing about the file: the same read may well succeed a moment later.
bool passing(int error) {
    return error == EMFILE || error == ENFILE || error == EIO || error == ENOMEM || error == EAGAIN ||
           error == ENOBUFS || error == EINTR;
}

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

}  // namespace

StateFile::ReadStatus StateFile::readWhole(const std::filesystem::path& path, std::string& out, std::string* problem,
                                           size_t maxBytes) {
    auto refused = [&](std::string why) {
        if (problem) *problem = std::move(why);
        return ReadStatus::unreadable;
    };
    auto failedWith = [&](int error) {
        if (error == ENOENT) return ReadStatus::missing;
        if (problem) *problem = std::string("cannot be read (") + std::strerror(error) + ")";
        return passing(error) ? ReadStatus::failed : ReadStatus::unreadable;
    };
    // Looked at before it is opened: opening a pipe waits for a writer, and a device may never end.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return failedWith(errno);
    if (!S_ISREG(info.st_mode)) return refused(kindOf(info.st_mode));
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return failedWith(errno);
    // What was opened is what counts: the path may have been replaced since it was looked at.
    if (::fstat(fd, &info) != 0) {
        int error = errno;
        ::close(fd);
        return failedWith(error);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return refused(kindOf(info.st_mode));
    }
    if (size_t(info.st_size) > maxBytes) {
        ::close(fd);
        return refused(tooLarge(maxBytes));
    }
    size_t taken = 0;
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            ::close(fd);
            return failedWith(error);
        }
        if (n == 0) break;
        // A file that grows while it is read is held to the same limit.
        if (size_t(n) > maxBytes - taken) {
            ::close(fd);
            return refused(tooLarge(maxBytes));
        }
        taken += size_t(n);
        out.append(buffer, size_t(n));
    }
    ::close(fd);
    return ReadStatus::read;
}

std::optional<nlohmann::json> StateFile::parse(std::string_view text, bool (*shapeOK)(const nlohmann::json&)) {
    auto object = NorvaleJSON::parseObject(view(text));
    if (!object || (shapeOK && !shapeOK(*object))) return std::nullopt;
    return object;
}

StateFile::Loaded StateFile::load(const std::filesystem::path& path, bool (*shapeOK)(const nlohmann::json&),
                                  size_t maxBytes, std::string_view consequence) {
    Loaded result;
    std::string text, problem;
    const std::string name = path.filename().string();
    switch (readWhole(path, text, &problem, maxBytes)) {
    case ReadStatus::missing:
        return result;
    case ReadStatus::failed:
        log.error(name, " ", problem, "; it is read again at the next use and nothing is written from this read");
        result.failed = true;
        return result;
    case ReadStatus::unreadable:
        log.error(name, " ", problem, "; ", consequence);
        result.damaged = true;
        return result;
    case ReadStatus::read:
        break;
    }
    auto object = parse(text, shapeOK);
    if (!object) {
        if (!NorvaleJSON::withinDepth(view(text)))
            log.error(name, " nests deeper than ", NorvaleJSON::maxDepth, " levels; ", consequence);
        else
            log.error(name, " does not hold the expected JSON object; ", consequence);
        result.damaged = true;
        return result;
    }
    result.object = std::move(*object);
    return result;
}

std::optional<std::string> StateFile::encode(const nlohmann::json& object) {
    try {
        // nlohmann keeps object members in key order, and leaves "/" unescaped.
        return object.dump(2) + "\n";
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

bool StateFile::moveAside(const std::filesystem::path& path) {
    auto aside = path;
    aside += ".corrupt";
    if (::rename(path.c_str(), aside.c_str()) != 0) {
        if (errno == ENOENT) return true;  // gone meanwhile: nothing left to lose
        log.error("cannot move the damaged ", path.filename().string(), " aside (", std::strerror(errno),
                  "); it is left in place and not overwritten");
        return false;
    }
    log.warning("moved the damaged ", path.filename().string(), " aside to ", aside.filename().string(), " in ",
                privateValue(path.parent_path().string()));
    return true;
}

bool StateFile::save(const std::filesystem::path& path, const nlohmann::json& object, bool& damaged) {
    if (!createParent(path)) return false;
    auto text = encode(object);
    if (!text) return false;
    if (damaged) {
        if (!moveAside(path)) return false;
        damaged = false;
    }
    return write(path, *text);
}

bool StateFile::createDirectories(const std::filesystem::path& directory) {
    if (directory.empty()) return true;
    std::filesystem::path partial;
    for (const auto& part : directory) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st{};
    return ::stat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool StateFile::createParent(const std::filesystem::path& path) { return createDirectories(path.parent_path()); }

bool StateFile::write(const std::filesystem::path& path, const std::string& text) {
    return writeFileAtomically(path, text, 0600);
}

}  // namespace norvale
