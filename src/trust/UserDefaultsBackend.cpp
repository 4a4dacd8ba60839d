#include "trust/UserDefaultsBackend.hpp"

#include <map>
#include <mutex>
#include <sys/stat.h>

#include "config/StandardPaths.hpp"
#include "kit/Log.hpp"
#include "trust/StateFile.hpp"

namespace norvale {

namespace {

const Logger log("services");

// What identifies one version of the file, to know when it must be read again.
struct Stamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    static Stamp of(const std::filesystem::path& file) {
        Stamp s;
        struct stat st{};
        if (::stat(file.c_str(), &st) != 0) return s;
        s.exists = true;
        s.device = st.st_dev;
        s.inode = st.st_ino;
        s.size = st.st_size;
        s.modified = st.st_mtim;
        return s;
    }
    bool operator==(const Stamp& o) const {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

}  // namespace

struct UserDefaultsBackend::Shared {
    std::filesystem::path file;
    std::mutex mutex;
    nlohmann::json values = nlohmann::json::object();
    bool damagedOnDisk = false;
    std::optional<Stamp> stamp;

    // False when the file changed but could not be read now; the values stay, and the stamp too, so
    // the next use reads it again. A file that is refused (damaged, too large, no regular file) leaves
    // the last settings in place and is set aside at the next write.
    bool refresh() {
        auto now = Stamp::of(file);
        if (stamp && *stamp == now) return true;
        auto loaded = StateFile::load(file, nullptr, StateFile::settingsMaxBytes,
                                      stamp ? "the last settings stay" : "the settings start empty");
        if (loaded.failed) return false;
        if (!loaded.damaged) values = std::move(loaded.object);
        damagedOnDisk = loaded.damaged;
        stamp = now;
        return true;
    }
};

namespace {

std::shared_ptr<UserDefaultsBackend::Shared> sharedFor(const std::filesystem::path& file) {
    static std::mutex registryLock;
    static std::map<std::filesystem::path, std::weak_ptr<UserDefaultsBackend::Shared>> registry;
    std::lock_guard guard(registryLock);
    auto& slot = registry[file];
    if (auto existing = slot.lock()) return existing;
    auto made = std::make_shared<UserDefaultsBackend::Shared>();
    made->file = file;
    slot = made;
    return made;
}

}  // namespace

UserDefaultsBackend::UserDefaultsBackend() : UserDefaultsBackend(StandardPaths::userDefaultsFile()) {}

UserDefaultsBackend::UserDefaultsBackend(const std::filesystem::path& file) : shared_(sharedFor(file)) {}

const std::filesystem::path& UserDefaultsBackend::file() const { return shared_->file; }

std::optional<nlohmann::json> UserDefaultsBackend::value(const std::string& key) {
    std::lock_guard guard(shared_->mutex);
    shared_->refresh();
    auto it = shared_->values.find(key);
    if (it == shared_->values.end()) return std::nullopt;
    return *it;
}

void UserDefaultsBackend::set(const std::optional<nlohmann::json>& value, const std::string& key) {
    auto& s = *shared_;
    std::lock_guard guard(s.mutex);
    const bool known = s.refresh();
    if (value) s.values[key] = *value;
    else s.values.erase(key);
    if (!known) {
        log.error("the setting ", key, " is not saved now: ", s.file.filename().string(), " could not be read");
        return;
    }
    if (StateFile::save(s.file, s.values, s.damagedOnDisk)) s.stamp = Stamp::of(s.file);
}

bool UserDefaultsBackend::reload() {
    std::lock_guard guard(shared_->mutex);
    return shared_->refresh();
}

}  // namespace norvale
