/*
 * Keeps the paired devices in a map guarded by one mutex, and their tokens in a separate secret
 * store under the same keys. A change to a record updates the map, writes the whole list to disk
 * under the lock, then reports it after the lock is released. Two flags guard the file: one marks
 * a list that could not be read yet, which blocks changes, the other a damaged file that must be
 * moved aside before the next write. Methods ending in Locked expect the caller to hold the mutex.
 */
#include "trust/TrustStore.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <nlohmann/json.hpp>

#include "kit/AtomicFile.hpp"
#include "kit/Log.hpp"
#include "kit/Utf8.hpp"
#include "trust/StateFile.hpp"

namespace norvale {

namespace {

const Logger logger("app");

// Device-supplied texts arrive from the network: keep them valid UTF-8 and of a sane length.
std::string bounded(std::string_view text) { return utf8::truncated(text, TrustStore::maxTextLength); }

// Ids are matched without regard to case: the map key and the secret's account are this form.
std::string keyOf(std::string_view id) {
    // Only ASCII letters are folded, so the key does not depend on the locale: "AB-12" and "ab-12"
    // share one key, while "É" stays as it is.
    std::string key = bounded(id);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return key;
}

}  // namespace

TrustStore::TrustStore(std::filesystem::path metadataURL, std::shared_ptr<SecretStore> secrets, Now now)
    : metadataURL_(std::move(metadataURL)),
      secrets_(std::move(secrets)),
      now_(now ? std::move(now) : Now([] { return std::chrono::system_clock::now(); })) {
    // No lock is needed here, since no other thread can know the object yet.
    readLocked();
}

// Parse errors, a wrong top-level type and an exception from any record all end in the one catch,
// so the caller gets the full list or none of it.
std::optional<std::vector<TrustedDevice>> TrustStore::decode(std::string_view text, std::string* problem) {
    try {
        auto array = nlohmann::json::parse(text);
        if (!array.is_array()) throw std::runtime_error("not an array");
        std::vector<TrustedDevice> list;
        for (const auto& object : array) list.push_back(trustedDeviceFromJSON(object));
        return list;
    } catch (const std::exception& e) {
        if (problem) *problem = e.what();
        return std::nullopt;
    }
}

void TrustStore::readLocked() const {
    std::string text, problem;
    // Cleared before each attempt and set again only on a failed read, so every other outcome ends
    // the retries.
    unread_ = false;
    switch (StateFile::readWhole(metadataURL_, text, &problem, StateFile::storeMaxBytes)) {
    case StateFile::ReadStatus::missing:
        return;
    case StateFile::ReadStatus::failed:
        // Neither empty nor damaged: nothing is written, and the next use reads it again.
        logger.error("the trusted-device list ", problem, "; it is read again at the next use");
        unread_ = true;
        return;
    case StateFile::ReadStatus::refused:
        logger.error("the trusted-device list ", problem, "; starting empty");
        setAsideBeforeWrite_ = true;
        return;
    case StateFile::ReadStatus::read:
        break;
    }
    // One bad record discards the whole file; a later record of the same id replaces an earlier one.
    auto list = decode(text, &problem);
    if (!list) {
        logger.error("the trusted-device list could not be read (", problem, "); starting empty");
        setAsideBeforeWrite_ = true;
        return;
    }
    for (auto& d : *list) devices_.insert_or_assign(keyOf(d.id), std::move(d));
}

// Once this returns true it stays true: the flag is set only by readLocked, which after
// construction runs only while the flag is set. Callers may therefore release the lock and take it
// again without a second check.
bool TrustStore::readyLocked() const {
    if (unread_) readLocked();
    return !unread_;
}

std::vector<TrustedDevice> TrustStore::sortedLocked() const {
    std::vector<TrustedDevice> list;
    list.reserve(devices_.size());
    for (const auto& [key, d] : devices_) list.push_back(d);
    std::stable_sort(list.begin(), list.end(),
                     [](const TrustedDevice& a, const TrustedDevice& b) { return a.lastSeen > b.lastSeen; });
    return list;
}

// The list comes back even when nothing was written, because callers report it as the current
// state. Each call writes the complete list, so a later one also carries changes that an earlier
// one could not write.
std::vector<TrustedDevice> TrustStore::persistLocked() {
    std::vector<TrustedDevice> list = sortedLocked();
    nlohmann::json array = nlohmann::json::array();
    for (const auto& d : list) array.push_back(toJSON(d));
    std::string text;
    try {
        // Encoding comes before the file is touched: dump throws on text that is not UTF-8, and
        // the old file then stays in place.
        text = array.dump(2);
    } catch (const nlohmann::json::exception& e) {
        logger.error("the trusted-device list could not be encoded: ", e.what());
        return list;
    }
    // An error here is ignored because the write below then fails and is logged.
    std::error_code ignored;
    std::filesystem::create_directories(metadataURL_.parent_path(), ignored);
    // The damaged file goes aside before anything replaces it; if it cannot, it is not overwritten.
    if (setAsideBeforeWrite_) {
        if (!StateFile::moveAside(metadataURL_)) return list;
        // Cleared only after a successful move. A failed move is tried again at the next write,
        // and a good file written later is not renamed as corrupt.
        setAsideBeforeWrite_ = false;
    }
    // Device names are personal: the list is the owner's alone.
    if (!writeFileAtomically(metadataURL_, text, 0600))
        logger.error("could not write ", metadataURL_.string(), ": ", std::strerror(errno));
    return list;
}

void TrustStore::notify(const std::vector<TrustedDevice>& list) {
    ChangeHandler handler;
    {
        std::lock_guard guard(lock_);
        // The handler is copied and called without the lock, so it may call back into the store;
        // the mutex is not recursive and would otherwise deadlock.
        handler = onChange_;
    }
    if (handler) handler(list);
}

void TrustStore::removeOrphanTokens() {
    auto keys = secrets_->keys();
    if (!keys) return;
    std::vector<std::string> orphans;
    {
        std::lock_guard guard(lock_);
        // After a damaged list the map is empty although devices may exist, and every token would
        // look like an orphan.
        if (!readyLocked() || setAsideBeforeWrite_) return;
        for (const auto& key : *keys)
            if (!devices_.contains(key)) orphans.push_back(key);
    }
    for (const auto& key : orphans) secrets_->remove(key);
    if (!orphans.empty()) logger.info("removed ", orphans.size(), " device token(s) without a device record");
}

std::vector<TrustedDevice> TrustStore::all() const {
    std::lock_guard guard(lock_);
    // The result is not needed: while the list is unread the map is empty, and so is the answer.
    readyLocked();
    return sortedLocked();
}

std::optional<TrustedDevice> TrustStore::device(std::string_view id) const {
    std::lock_guard guard(lock_);
    if (!readyLocked()) return std::nullopt;
    auto it = devices_.find(keyOf(id));
    if (it == devices_.end()) return std::nullopt;
    return it->second;
}

std::optional<Bytes> TrustStore::token(std::string_view id) const { return lookupToken(id).token; }

TrustStore::TokenLookup TrustStore::lookupToken(std::string_view id) const {
    std::string key = keyOf(id);
    {
        std::lock_guard guard(lock_);
        if (!readyLocked()) return {std::nullopt, true};
        // An unknown device is answered without asking the secret store, so a token left without a
        // record does not count.
        if (!devices_.contains(key)) return {};
    }
    // The secret store is asked outside the lock, so a slow answer does not hold up other threads.
    SecretStore::Lookup found = secrets_->lookup(key);
    if (found.unavailable) return {std::nullopt, true};
    // A secret of the wrong length, say 31 bytes, is treated like a missing one: not trusted,
    // rather than unavailable.
    if (!found.secret || found.secret->size() != tokenLength) return {};
    return {std::move(found.secret), false};
}

bool TrustStore::canRemember(std::string_view id) const {
    {
        std::lock_guard guard(lock_);
        if (!readyLocked()) return false;
    }
    // A missing secret is fine, as a new device has none yet; only a store that cannot answer
    // makes this false.
    return !secrets_->lookup(keyOf(id)).unavailable;
}

bool TrustStore::add(TrustedDevice device, ByteView token) {
    TrustedDevice::Date now = now_();
    device.id = bounded(device.id);
    device.name = bounded(device.name);
    device.platform = bounded(device.platform);
    device.model = bounded(device.model);
    // Both dates in the passed record are overwritten, so pairing again restarts pairedAt as well.
    device.pairedAt = now;
    device.lastSeen = now;
    std::string key = keyOf(device.id);
    {
        std::lock_guard guard(lock_);
        // Checked before the token is stored, because writing from an unread list would replace
        // the records still in the file.
        if (!readyLocked()) {
            logger.error("a newly paired device cannot be remembered now: the trusted-device list could not be read");
            return false;
        }
    }
    // The token goes first: a run that ends before the record is written leaves only an orphan
    // token, which removeOrphanTokens can clear, and no record without a token.
    if (!secrets_->set(token, key)) {
        logger.error("the token of a newly paired device could not be stored; the device is not remembered");
        return false;
    }

    std::vector<TrustedDevice> list;
    {
        std::lock_guard guard(lock_);
        devices_.insert_or_assign(key, std::move(device));
        list = persistLocked();
    }
    notify(list);
    return true;
}

void TrustStore::touch(std::string_view id, const std::optional<std::string>& name) {
    std::vector<TrustedDevice> list;
    {
        std::lock_guard guard(lock_);
        if (!readyLocked()) return;
        auto it = devices_.find(keyOf(id));
        if (it == devices_.end()) return;
        // The clock runs under the lock, so a supplied one must not call back into this store.
        it->second.lastSeen = now_();
        // An absent or empty name keeps the stored one.
        if (name && !name->empty()) it->second.name = bounded(*name);
        list = persistLocked();
    }
    notify(list);
}

void TrustStore::revoke(std::string_view id) {
    std::string key = keyOf(id);
    {
        std::lock_guard guard(lock_);
        if (!readyLocked()) {
            logger.error("a device cannot be revoked now: the trusted-device list could not be read");
            return;
        }
    }
    // The token goes before the record: if the run ends in between, the device is still listed,
    // but lookupToken finds no token for it.
    secrets_->remove(key);
    std::vector<TrustedDevice> list;
    {
        std::lock_guard guard(lock_);
        devices_.erase(key);
        list = persistLocked();
    }
    notify(list);
}

void TrustStore::setOnChange(ChangeHandler handler) {
    // The same lock guards the copy in notify. A change already past that copy still calls the
    // earlier handler; an empty handler turns reports off.
    std::lock_guard guard(lock_);
    onChange_ = std::move(handler);
}

}  // namespace norvale
