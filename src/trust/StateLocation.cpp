/*
 * Chooses the state folder, prepares it at start-up and picks the store for the device tokens. A
 * given state directory settles both choices: the folder is that directory, and the tokens go into
 * a file inside it, without asking for the system store.
 */
#include "trust/StateLocation.hpp"

#include <sys/stat.h>

#include "config/StandardPaths.hpp"
#include "trust/FileSecretStore.hpp"
#include "trust/StateFile.hpp"

namespace norvale {

std::filesystem::path StateLocation::directoryFor(const std::optional<std::filesystem::path>& stateDirectory) {
    return stateDirectory ? *stateDirectory : StandardPaths::userDataHome() / StandardPaths::productFolder;
}

StateLocation StateLocation::make(const std::optional<std::filesystem::path>& stateDirectory) {
    auto folder = directoryFor(stateDirectory);
    StateFile::createDirectories(folder);
    tidy(folder);
    return {folder, stateDirectory.has_value()};
}

void StateLocation::tidy(const std::filesystem::path& directory) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The status is taken without following links, so a symbolic link in the folder's place is
    // left untouched.
    if (!fs::is_directory(fs::symlink_status(directory, ec))) return;
    ::chmod(directory.c_str(), 0700);
    for (const char* name : {"devices.json", "host.json"}) {
        auto file = directory / name;
        if (fs::is_regular_file(fs::symlink_status(file, ec))) ::chmod(file.c_str(), 0600);
    }
    // Names are gathered first and removed afterwards, because changing a folder during its
    // iteration makes what the iterator sees unspecified.
    std::vector<fs::path> leftovers;
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        auto at = name.find(".tmp-");
        // Something must stand before the marker: "devices.json.tmp-x1" matches at 12 and goes,
        // while ".tmp-x1" matches at 0 and stays.
        if (at != std::string::npos && at > 0 && it->is_regular_file(ec)) leftovers.push_back(it->path());
    }
    for (const auto& file : leftovers) fs::remove(file, ec);
}

std::shared_ptr<SecretStore> StateLocation::tokenStore(
    const std::function<std::shared_ptr<SecretStore>()>& makeSystemStore) const {
    if (isolated) return std::make_shared<FileSecretStore>(directory / tokenFileName);
    return makeSystemStore();
}

}  // namespace norvale
