#pragma once
// The JSON state files of the stores: one object per file, pretty-printed with sorted keys,
// replaced atomically, readable by the owner only.
//
// A file that reads but does not parse counts as damaged, as does something other than a regular
// file at its path or a file far too large, but it is never silently overwritten: before the first
// write over it, it is moved aside to "<name>.corrupt", so one bad byte cannot wipe every stored
// token or setting. Only a regular file is read, opened without waiting (a named pipe or a device
// in its place is refused, never read). A file that cannot be read (no access to it or its folder,
// an I/O error, no descriptor left) is neither empty nor damaged: that read fails, nothing may be
// written from it, and the next use reads it again.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config/StandardPaths.hpp"
#include "kit/RegularFile.hpp"

namespace norvale {

struct StateFile {
    // A file larger than a reader's limit is refused as damaged without being read past it.
    static constexpr size_t unlimited = unlimitedFileSize;
    static constexpr size_t settingsMaxBytes = StandardPaths::settingsFileMaxBytes;
    // The device list and the token file: a record is a few hundred bytes, so this holds a hundred
    // thousand devices and more, and a file far larger is no list the host wrote.
    static constexpr size_t storeMaxBytes = size_t(64) << 20;

    struct Loaded {
        nlohmann::json object = nlohmann::json::object();
        // What is at the path is no regular file, is too large, is not JSON or has the wrong shape.
        bool damaged = false;
        // The file could not be read now: `object` tells nothing.
        bool failed = false;
    };

    enum class ReadStatus { read, missing, refused, failed };
    // The whole file into `out` (readRegularFile). `missing` only when it does not exist; `failed`
    // when it cannot be read now (no access, an I/O error, no descriptor left); `refused` for a path
    // that is no regular file and a file over `maxBytes`. `problem` then says why, for a log line
    // ("is a named pipe, not a file", "cannot be read (Permission denied)").
    static ReadStatus readWhole(const std::filesystem::path& path, std::string& out, std::string* problem = nullptr,
                                size_t maxBytes = unlimited);

    // Reads `path` as a JSON object. A missing file is empty and neither damaged nor failed. `shapeOK`
    // may refuse an object whose members are of the wrong kind; it then counts as damaged. A damaged
    // or failed read is logged as one line: damage ends in `consequence`, a failure says that the
    // file is read again at the next use and not written meanwhile.
    static Loaded load(const std::filesystem::path& path, bool (*shapeOK)(const nlohmann::json&) = nullptr,
                       size_t maxBytes = unlimited, std::string_view consequence = "it counts as empty");

    // The JSON object in `text`, absent when it is not one, nests too deep or `shapeOK` refuses it.
    static std::optional<nlohmann::json> parse(std::string_view text, bool (*shapeOK)(const nlohmann::json&) = nullptr);

    // Pretty-printed JSON with sorted keys; absent when the value cannot be encoded (text that is
    // not UTF-8).
    static std::optional<std::string> encode(const nlohmann::json& object);

    // Moves a damaged file aside to "<path>.corrupt" and logs it. False when it could not be moved
    // (the caller must then not write over it).
    static bool moveAside(const std::filesystem::path& path);

    // Writes `object` over `path`: creates the parent folder, moves a damaged file aside first (then
    // clears `damaged`), and replaces the file. False when the file was not written.
    static bool save(const std::filesystem::path& path, const nlohmann::json& object, bool& damaged);

    // Creates the parent folder (owner-only for the folders it creates). False on failure.
    static bool createParent(const std::filesystem::path& path);

    // Creates `directory` and any missing parents with mode 0700; existing ones are left as they are.
    static bool createDirectories(const std::filesystem::path& directory);

    // Replaces the file in one step with `text`, mode 0600 from the moment the file exists.
    static bool write(const std::filesystem::path& path, const std::string& text);
};

}  // namespace norvale
