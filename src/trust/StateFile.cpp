#include "trust/StateFile.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kit/AtomicFile.hpp"
#include "kit/Log.hpp"

namespace norvale {

namespace {

const Logger log("services");

}  // namespace

StateFile::ReadStatus StateFile::readWhole(const std::filesystem::path& path, std::string& out, int* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = errno;
        return errno == ENOENT ? ReadStatus::missing : ReadStatus::unreadable;
    }
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (error) *error = errno;
            ::close(fd);
            return ReadStatus::unreadable;
        }
        if (n == 0) break;
        out.append(buffer, size_t(n));
    }
    ::close(fd);
    return ReadStatus::read;
}

StateFile::Loaded StateFile::load(const std::filesystem::path& path, bool (*shapeOK)(const nlohmann::json&)) {
    Loaded result;
    std::string text;
    int error = 0;
    switch (readWhole(path, text, &error)) {
    case ReadStatus::missing:
        return result;
    case ReadStatus::unreadable:
        log.error("cannot read ", path.filename().string(), " (", std::strerror(error), "); it counts as empty");
        result.damaged = true;
        return result;
    case ReadStatus::read:
        break;
    }
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object() || (shapeOK && !shapeOK(json))) {
        log.error(path.filename().string(), " does not hold the expected JSON object; it counts as empty");
        result.damaged = true;
        return result;
    }
    result.object = std::move(json);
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
