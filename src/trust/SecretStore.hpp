#pragma once
// Byte secrets by string key: the device tokens. The caller chooses the keys.
#include <optional>
#include <string>
#include <vector>

#include "kit/Bytes.hpp"

namespace norvale {

class SecretStore {
public:
    // What a read of one key found.
    struct Lookup {
        std::optional<Bytes> secret;
        // The store could not be read now (no access, an I/O error, no descriptor left; a keyring
        // that does not answer or is locked): an absent secret then says nothing about the key, and
        // the same read may work a moment later.
        bool unavailable = false;
    };

    virtual ~SecretStore() = default;
    // The secret under `key`; absent when there is none or it cannot be read.
    virtual std::optional<Bytes> data(const std::string& key) = 0;
    // The same, telling a store that cannot be read now from one without the key. Stores that cannot
    // tell the two apart answer as data() does.
    virtual Lookup lookup(const std::string& key) { return {data(key), false}; }
    // True when the secret is stored.
    virtual bool set(ByteView secret, const std::string& key) = 0;
    // Silent when there is no secret under `key`.
    virtual void remove(const std::string& key) = 0;
    // Every key that holds a secret; absent when the store cannot tell now (locked, unreachable).
    virtual std::optional<std::vector<std::string>> keys() { return std::nullopt; }
};

}  // namespace norvale
