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
    // then fail to write), then tidies it (`tidy`).
    static StateLocation make(const std::optional<std::filesystem::path>& stateDirectory);
    // The folder `make` would use, without touching it.
    static std::filesystem::path directoryFor(const std::optional<std::filesystem::path>& stateDirectory);

    // The start-up tidying of a state folder: the folder itself becomes owner-only (0700) even when
    // it existed before, the device list and the host identity become 0600 (device names are
    // personal), and temporary files that an interrupted atomic write left ("<name>.tmp-*") go.
    // Failures are left alone: the stores report their own.
    static void tidy(const std::filesystem::path& directory);

    // The store for device tokens: the file "secrets-devices.json" in the directory when isolated,
    // otherwise what `makeSystemStore` makes (the Secret Service store, built by the caller since it
    // lives with the other desktop bindings).
    std::shared_ptr<SecretStore> tokenStore(const std::function<std::shared_ptr<SecretStore>()>& makeSystemStore) const;
};

}  // namespace norvale
