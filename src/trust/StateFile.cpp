/*
 * Loads and saves a JSON object kept whole in one file. load() reads and checks the text and sorts
 * the outcomes: a missing file sets no flag, one that cannot be read now is failed, and one
 * refused or of the wrong shape is damaged. The caller hands the damaged flag to save(), which
 * then moves the old file aside before writing. Callers must not save after a failed load, since
 * save() is not told of it.
 */
#include "trust/StateFile.hpp"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "kit/AtomicFile.hpp"
#include "kit/Log.hpp"
#include "kit/NorvaleJSON.hpp"
#include "kit/RegularFile.hpp"

namespace norvale {

namespace {

const Logger log("services");

}  // namespace

StateFile::ReadStatus StateFile::readWhole(const std::filesystem::path& path, std::string& out, std::string* problem,
                                           size_t maxBytes) {
    auto result = readRegularFile(path, out, maxBytes);
    if (problem) *problem = std::move(result.problem);
    switch (result.status) {
    case RegularFileRead::Status::read: return ReadStatus::read;
    case RegularFileRead::Status::missing: return ReadStatus::missing;
    case RegularFileRead::Status::refused: return ReadStatus::refused;
    case RegularFileRead::Status::failed: return ReadStatus::failed;
    }
    return ReadStatus::refused;
}

std::optional<nlohmann::json> StateFile::parse(std::string_view text, bool (*shapeOK)(const nlohmann::json&)) {
    auto object = NorvaleJSON::parseObject(view(text));
    // Without shapeOK, any text that parses as an object is accepted.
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
    case ReadStatus::refused:
        log.error(name, " ", problem, "; ", consequence);
        result.damaged = true;
        return result;
    case ReadStatus::read:
        break;
    }
    auto object = parse(text, shapeOK);
    if (!object) {
        // parse() does not say why it refused, so the depth is checked here only to choose the
        // message.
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
        // dump() throws on a string that is not valid UTF-8, for one.
        return std::nullopt;
    }
}

bool StateFile::moveAside(const std::filesystem::path& path) {
    auto aside = path;
    aside += ".corrupt";
    // settings.json becomes settings.json.corrupt, replacing an earlier file of that name.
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
    // Encoding comes before moving aside, so an object that cannot be encoded leaves the damaged
    // file where it is.
    auto text = encode(object);
    if (!text) return false;
    if (damaged) {
        if (!moveAside(path)) return false;
        // The flag is the caller's own, by reference: left set, it would make the next save move
        // the good file aside.
        damaged = false;
    }
    return write(path, *text);
}

bool StateFile::createDirectories(const std::filesystem::path& directory) {
    if (directory.empty()) return true;
    std::filesystem::path partial;
    // For /a/b this tries /, /a and /a/b in turn. Mode 0700 goes only to folders made here;
    // existing ones answer EEXIST and keep theirs.
    for (const auto& part : directory) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    // EEXIST also comes back for a plain file in the folder's place, so the result is checked.
    struct stat st{};
    return ::stat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool StateFile::createParent(const std::filesystem::path& path) { return createDirectories(path.parent_path()); }

bool StateFile::write(const std::filesystem::path& path, const std::string& text) {
    return writeFileAtomically(path, text, 0600);
}

}  // namespace norvale
