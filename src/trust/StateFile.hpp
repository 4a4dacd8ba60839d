#pragma once
// The JSON state files of the stores: one object per file, pretty-printed with sorted keys,
// replaced atomically, readable by the owner only.
//
// A file that exists but cannot be read or parsed counts as empty, but it is never silently
// overwritten: before the first write over it, it is moved aside to "<name>.corrupt", so one bad
// byte or a transient read error cannot wipe every stored token or setting.
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace norvale {

struct StateFile {
    struct Loaded {
        nlohmann::json object = nlohmann::json::object();
        // The file exists but could not be read, was not JSON, or had the wrong shape.
        bool damaged = false;
    };

    enum class ReadStatus { read, missing, unreadable };
    // The whole file into `out`. `missing` only when it does not exist, so that any other failure
    // counts as damage; `error` then holds errno.
    static ReadStatus readWhole(const std::filesystem::path& path, std::string& out, int* error = nullptr);

    // Reads `path` as a JSON object. A missing file is empty and not damaged. `shapeOK` may refuse
    // an object whose members are of the wrong kind; it then counts as damaged.
    static Loaded load(const std::filesystem::path& path, bool (*shapeOK)(const nlohmann::json&) = nullptr);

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
