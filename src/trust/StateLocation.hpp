#pragma once
// Where the host keeps its state: the product folder under the user's data folder, or, in
// isolated mode, the state directory of the launch configuration, where everything stays (the
// settings and the device tokens included).
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "trust/SecretStore.hpp"

namespace norvale {

struct StateLocation {
    std::filesystem::path directory;
    bool isolated = false;

    friend bool operator==(const StateLocation&, const StateLocation&) = default;

    // The system secret store's service name and item label for device tokens.
    static constexpr std::string_view tokenService = "app.norvale.mac.device-tokens";
    static constexpr std::string_view tokenLabel = "Ombrelune device token";
    static constexpr std::string_view tokenFileName = "secrets-devices.json";
    static constexpr std::string_view settingsFileName = "settings.json";

    // The launch configuration's state directory, when set, makes the location isolated. Creates
    // the directory (owner-only for the folders it creates; a failure is left to the stores, which
    // then fail to write).
    static StateLocation make(const std::optional<std::filesystem::path>& stateDirectory);

    // The store for device tokens: the file "secrets-devices.json" in the directory when isolated,
    // otherwise what `makeSystemStore` makes (the Secret Service store, built by the caller since it
    // lives with the other desktop bindings).
    std::shared_ptr<SecretStore> tokenStore(const std::function<std::shared_ptr<SecretStore>()>& makeSystemStore) const;
};

}  // namespace norvale
