#pragma once
// Settings in one JSON file (isolated mode). The file is read when the backend is made and on
// reload(); otherwise the in-memory cache is the only copy read, and every set rewrites the whole file.
#include <filesystem>
#include <mutex>

#include "trust/SettingsBackend.hpp"

namespace norvale {

class JSONFileBackend final : public SettingsBackend {
public:
    explicit JSONFileBackend(std::filesystem::path url);

    const std::filesystem::path& url() const { return url_; }

    std::optional<nlohmann::json> value(const std::string& key) override;
    void set(const std::optional<nlohmann::json>& value, const std::string& key) override;
    // Reads the file again; a file that is missing or not a JSON object (caught half-written, say)
    // leaves the cache as it was.
    void reload() override;

private:
    std::filesystem::path url_;
    std::mutex lock_;
    nlohmann::json cache_;
    bool damagedOnDisk_ = false;
};

}  // namespace norvale
