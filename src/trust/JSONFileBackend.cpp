#include "trust/JSONFileBackend.hpp"

#include "kit/Log.hpp"
#include "trust/StateFile.hpp"

namespace norvale {

namespace {

const Logger log("services");

}  // namespace

JSONFileBackend::JSONFileBackend(std::filesystem::path url) : url_(std::move(url)) {
    auto loaded = StateFile::load(url_, nullptr, StateFile::settingsMaxBytes, "the settings start empty");
    cache_ = std::move(loaded.object);
    damagedOnDisk_ = loaded.damaged;
    unread_ = loaded.failed;
}

void JSONFileBackend::readAgainLocked() {
    auto loaded = StateFile::load(url_, nullptr, StateFile::settingsMaxBytes, "it is set aside at the next write");
    if (loaded.failed) return;
    unread_ = false;
    damagedOnDisk_ = loaded.damaged;
    if (loaded.damaged) return;
    // What was set meanwhile stays on top of what the file holds.
    loaded.object.update(cache_);
    cache_ = std::move(loaded.object);
}

std::optional<nlohmann::json> JSONFileBackend::value(const std::string& key) {
    std::lock_guard guard(lock_);
    if (unread_) readAgainLocked();
    auto it = cache_.find(key);
    if (it == cache_.end()) return std::nullopt;
    return *it;
}

bool JSONFileBackend::reload() {
    std::lock_guard guard(lock_);
    std::error_code error;
    if (!std::filesystem::exists(url_, error) && !error) return true;
    auto loaded = StateFile::load(url_, nullptr, StateFile::settingsMaxBytes, "the last settings stay");
    if (loaded.failed) return false;
    // The file was read: whatever it held, it is known now.
    unread_ = false;
    damagedOnDisk_ = loaded.damaged;
    if (!loaded.damaged) cache_ = std::move(loaded.object);
    return true;
}

void JSONFileBackend::set(const std::optional<nlohmann::json>& value, const std::string& key) {
    std::lock_guard guard(lock_);
    if (unread_) readAgainLocked();
    if (value) cache_[key] = *value;
    else cache_.erase(key);
    if (unread_) {
        log.error("the setting ", key, " is not saved now: ", url_.filename().string(), " could not be read");
        return;
    }
    // On failure the cache keeps the new value, the file its old content.
    StateFile::save(url_, cache_, damagedOnDisk_);
}

}  // namespace norvale
