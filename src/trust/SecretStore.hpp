#pragma once
// Byte secrets by string key: the device tokens. The caller chooses the keys.
#include <optional>
#include <string>
#include <vector>

#include "kit/Bytes.hpp"

namespace norvale {

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The secret under `key`; absent when there is none or it cannot be read.
    virtual std::optional<Bytes> data(const std::string& key) = 0;
    // True when the secret is stored.
    virtual bool set(ByteView secret, const std::string& key) = 0;
    // Silent when there is no secret under `key`.
    virtual void remove(const std::string& key) = 0;
    // Every key that holds a secret; absent when the store cannot tell now (locked, unreachable).
    virtual std::optional<std::vector<std::string>> keys() { return std::nullopt; }
};

}  // namespace norvale
