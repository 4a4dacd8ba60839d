#include "trust/FileSecretStore.hpp"

#include "kit/Base64.hpp"
#include "kit/Log.hpp"
#include "trust/StateFile.hpp"

namespace norvale {

namespace {

const Logger log("services");

bool allMembersAreStrings(const nlohmann::json& object) {
    for (const auto& [key, value] : object.items())
        if (!value.is_string()) return false;
    return true;
}

StateFile::Loaded load(const std::filesystem::path& url) {
    return StateFile::load(url, &allMembersAreStrings, StateFile::storeMaxBytes, "it counts as empty until it is set aside");
}

}  // namespace

std::optional<Bytes> FileSecretStore::data(const std::string& key) { return lookup(key).secret; }

SecretStore::Lookup FileSecretStore::lookup(const std::string& key) {
    std::lock_guard guard(lock_);
    auto loaded = load(url_);
    if (loaded.failed) return {std::nullopt, true};
    auto it = loaded.object.find(key);
    if (it == loaded.object.end()) return {};
    return {base64::decode(it->get_ref<const std::string&>()), false};
}

bool FileSecretStore::set(ByteView secret, const std::string& key) {
    std::lock_guard guard(lock_);
    auto loaded = load(url_);
    // Every other token is in the file that could not be read: writing now would drop them.
    if (loaded.failed) return false;
    loaded.object[key] = base64::encode(secret);
    // Created 0600 before the first byte is written, so no token is ever readable under the umask.
    return StateFile::save(url_, loaded.object, loaded.damaged);
}

void FileSecretStore::remove(const std::string& key) {
    std::lock_guard guard(lock_);
    auto loaded = load(url_);
    if (loaded.failed) {
        log.error("a device token could not be removed now: ", url_.filename().string(), " could not be read");
        return;
    }
    loaded.object.erase(key);
    StateFile::save(url_, loaded.object, loaded.damaged);
}

std::optional<std::vector<std::string>> FileSecretStore::keys() {
    std::lock_guard guard(lock_);
    auto loaded = load(url_);
    // A damaged file is set aside on the next write; until then it tells nothing for sure.
    if (loaded.damaged || loaded.failed) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& [key, value] : loaded.object.items()) out.push_back(key);
    return out;
}

}  // namespace norvale
