#pragma once
// The user's defaults: a JSON file under $XDG_CONFIG_HOME shared by every backend made on the same
// file in this process. Safe to use from any thread. A change made to the file by another program
// is seen at the next read, as the product links (ProductInfo) read the same file.
#include <filesystem>
#include <memory>

#include "trust/SettingsBackend.hpp"

namespace norvale {

class UserDefaultsBackend final : public SettingsBackend {
public:
    // The standard user defaults (StandardPaths::userDefaultsFile()).
    UserDefaultsBackend();
    explicit UserDefaultsBackend(const std::filesystem::path& file);

    const std::filesystem::path& file() const;

    std::optional<nlohmann::json> value(const std::string& key) override;
    void set(const std::optional<nlohmann::json>& value, const std::string& key) override;
    // Reads the file now when it changed since it was last read.
    bool reload() override;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace norvale
