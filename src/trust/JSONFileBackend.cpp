#include "trust/JSONFileBackend.hpp"

#include "trust/StateFile.hpp"

namespace norvale {

JSONFileBackend::JSONFileBackend(std::filesystem::path url) : url_(std::move(url)) {
    auto loaded = StateFile::load(url_);
    cache_ = std::move(loaded.object);
    damagedOnDisk_ = loaded.damaged;
}

std::optional<nlohmann::json> JSONFileBackend::value(const std::string& key) {
    std::lock_guard guard(lock_);
    auto it = cache_.find(key);
    if (it == cache_.end()) return std::nullopt;
    return *it;
}

void JSONFileBackend::reload() {
    std::error_code error;
    if (!std::filesystem::exists(url_, error)) return;
    auto loaded = StateFile::load(url_);
    if (loaded.damaged) return;
    std::lock_guard guard(lock_);
    cache_ = std::move(loaded.object);
    damagedOnDisk_ = false;
}

void JSONFileBackend::set(const std::optional<nlohmann::json>& value, const std::string& key) {
    std::lock_guard guard(lock_);
    if (value) cache_[key] = *value;
    else cache_.erase(key);
    // On failure the cache keeps the new value, the file its old content.
    StateFile::save(url_, cache_, damagedOnDisk_);
}

}  // namespace norvale
