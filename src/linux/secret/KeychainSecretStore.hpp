#pragma once
// Secrets in the desktop's keyring through the Secret Service (libsecret): one item per key with
// the attributes {service, account = key}, the secret as the item's bytes.
//
// The store never prompts: while the keyring is locked, or when no Secret Service answers on the
// session bus, reads give absent (a lookup says the store is unavailable) and writes give false, and
// the log says why. Prompting here would
// block the host queue behind a dialog nobody may be looking at.
#include <string>

#include "trust/SecretStore.hpp"

namespace norvale {

class KeychainSecretStore final : public SecretStore {
public:
    KeychainSecretStore(std::string service, std::string label)
        : service_(std::move(service)), label_(std::move(label)) {}

    const std::string& service() const { return service_; }
    const std::string& label() const { return label_; }

    std::optional<Bytes> data(const std::string& key) override;
    // Unavailable while the keyring does not answer, cannot be searched or is locked.
    Lookup lookup(const std::string& key) override;
    // Updates the secret of an existing item (its label stays as it was), or adds a new item with
    // `label` to the default keyring.
    bool set(ByteView secret, const std::string& key) override;
    void remove(const std::string& key) override;
    // The accounts of this service's items; absent when the Secret Service cannot be searched.
    std::optional<std::vector<std::string>> keys() override;

private:
    std::string service_;
    std::string label_;
};

}  // namespace norvale
