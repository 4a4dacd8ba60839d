#pragma once
// Settings in one JSON file (isolated mode). The file is read when the backend is made and on
// reload(); otherwise the in-memory cache is the only copy read, and every set rewrites the whole file.
// A file that is refused on reload (damaged, too large, no regular file) leaves the last settings in
// place. While the file cannot be read (no access, an I/O error, no descriptor left), nothing is
// written over it and the next use reads it again.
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
    // Reads the file again; a file that is missing or refused (caught half-written, say) leaves the
    // cache as it was.
    bool reload() override;

private:
    void readAgainLocked();

    std::filesystem::path url_;
    std::mutex lock_;
    nlohmann::json cache_;
    bool damagedOnDisk_ = false;
    // The last read failed: what the file holds is not known.
    bool unread_ = false;
};

}  // namespace norvale
