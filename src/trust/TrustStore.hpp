#pragma once
// Every device that has paired with this computer, kept in "devices.json" (nothing secret in it), with
// each device's 32-byte sign-in token in a secret store under the device's lower-cased id. Shared by
// the host server, the sessions and the application model; safe to use from any thread.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kit/Bytes.hpp"
#include "trust/SecretStore.hpp"
#include "trust/TrustedDevice.hpp"

namespace norvale {

class TrustStore {
public:
    using Now = std::function<TrustedDevice::Date()>;
    using ChangeHandler = std::function<void(const std::vector<TrustedDevice>&)>;

    // Device-supplied texts (id, name, platform, model) are stored cut to this many characters.
    static constexpr size_t maxTextLength = 256;
    static constexpr size_t tokenLength = 32;

    // Loads the file; a missing or malformed file (or no regular file at its path) gives an empty
    // store. Never fails. A file that cannot be read now (no access, an I/O error, no descriptor
    // left) is read again at each later use; until it reads, nothing is known (all() is empty, no
    // device or token is found) and nothing changes or is written: add, touch and revoke do nothing.
    TrustStore(std::filesystem::path metadataURL, std::shared_ptr<SecretStore> secrets, Now now = {});
    TrustStore(const TrustStore&) = delete;
    TrustStore& operator=(const TrustStore&) = delete;

    // Newest lastSeen first.
    std::vector<TrustedDevice> all() const;
    std::optional<TrustedDevice> device(std::string_view id) const;
    // The device's token when it is known and its stored secret is exactly 32 bytes.
    std::optional<Bytes> token(std::string_view id) const;

    struct TokenLookup {
        std::optional<Bytes> token;
        // The list or the secret store could not be read now: an absent token says nothing about
        // the device. The next lookup reads again.
        bool unavailable = false;
    };
    // token(), telling "not known now" from "not trusted".
    TokenLookup lookupToken(std::string_view id) const;

    // Remembers a newly paired device: pairedAt and lastSeen become now; replaces any record of the
    // same id. False, with nothing remembered or changed, when the list cannot be read now or the
    // secret store does not keep the token: a device without a kept token could never sign in again.
    bool add(TrustedDevice device, ByteView token);
    // Whether a device could be remembered now: the list has been read and the secret store can be
    // read for its key. A pairing asks first, before anything one-time is spent on it.
    bool canRemember(std::string_view id) const;
    // Marks a known device as seen now and takes its newer name when one is given; unknown ids do nothing.
    void touch(std::string_view id, const std::optional<std::string>& name = std::nullopt);
    // Forgets a device and its token; rewrites the file and reports a change even for an unknown id.
    void revoke(std::string_view id);

    // Called after every change with the list, on the changing thread, outside the lock.
    void setOnChange(ChangeHandler handler);
    // Removes tokens that no device record names (left by a run that ended between the two writes).
    // Nothing is removed while the record list could not be read, nor when the store cannot list.
    void removeOrphanTokens();

    const std::filesystem::path& metadataURL() const { return metadataURL_; }

    // The records of a "devices.json" text; absent (and `problem` says why) when any of it does not read.
    static std::optional<std::vector<TrustedDevice>> decode(std::string_view text, std::string* problem = nullptr);

private:
    // Reads the file into the map (the caller holds the lock, or is the constructor).
    void readLocked() const;
    // True once the file has been read; tries again while it could not be.
    bool readyLocked() const;
    std::vector<TrustedDevice> sortedLocked() const;
    std::vector<TrustedDevice> persistLocked();
    void notify(const std::vector<TrustedDevice>& list);

    const std::filesystem::path metadataURL_;
    const std::shared_ptr<SecretStore> secrets_;
    const Now now_;
    mutable std::mutex lock_;
    // Mutable because a file that could not be read at first is read by whichever call comes next.
    mutable std::unordered_map<std::string, TrustedDevice> devices_;
    ChangeHandler onChange_;
    mutable bool setAsideBeforeWrite_ = false;
    mutable bool unread_ = false;
};

}  // namespace norvale
