#include "trust/StateLocation.hpp"

#include "config/StandardPaths.hpp"
#include "trust/FileSecretStore.hpp"
#include "trust/StateFile.hpp"

namespace norvale {

StateLocation StateLocation::make(const std::optional<std::filesystem::path>& stateDirectory) {
    if (stateDirectory) {
        StateFile::createDirectories(*stateDirectory);
        return {*stateDirectory, true};
    }
    auto folder = StandardPaths::userDataHome() / StandardPaths::productFolder;
    StateFile::createDirectories(folder);
    return {folder, false};
}

std::shared_ptr<SecretStore> StateLocation::tokenStore(
    const std::function<std::shared_ptr<SecretStore>()>& makeSystemStore) const {
    if (isolated) return std::make_shared<FileSecretStore>(directory / tokenFileName);
    return makeSystemStore();
}

}  // namespace norvale
