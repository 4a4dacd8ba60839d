#include "trust/StateLocation.hpp"

#include "app/config/StandardPaths.hpp"
#include "trust/FileSecretStore.hpp"
#include "trust/StateFile.hpp"

namespace norvale {

StateLocation StateLocation::make(const AppConfig& config) {
    if (config.stateDirectory) {
        StateFile::createDirectories(*config.stateDirectory);
        return {*config.stateDirectory, true};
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
