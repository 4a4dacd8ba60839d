#include "trust/UserDefaultsBackend.hpp"

#include <map>
#include <mutex>
#include <sys/stat.h>

#include "config/StandardPaths.hpp"
#include "trust/StateFile.hpp"

namespace norvale {

namespace {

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

    void refresh() {
        auto now = Stamp::of(file);
        if (stamp && *stamp == now) return;
        auto loaded = StateFile::load(file);
        values = std::move(loaded.object);
        damagedOnDisk = loaded.damaged;
        stamp = now;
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
    s.refresh();
    if (value) s.values[key] = *value;
    else s.values.erase(key);
    if (StateFile::save(s.file, s.values, s.damagedOnDisk)) s.stamp = Stamp::of(s.file);
}

}  // namespace norvale
