#pragma once
// Secrets in one JSON file (isolated mode): each key maps to the standard Base64 text of its bytes.
// Every operation is a whole read-modify-write under the lock, so the store may be shared between
// the host queue and the main thread. A file that cannot be read now (no access, an I/O error, no
// descriptor left) fails that one operation: nothing is found, stored or removed, the file is left
// as it is, and a lookup says the store is unavailable.
#include <filesystem>
#include <mutex>

#include "trust/SecretStore.hpp"

namespace norvale {

class FileSecretStore final : public SecretStore {
public:
    explicit FileSecretStore(std::filesystem::path url) : url_(std::move(url)) {}

    const std::filesystem::path& url() const { return url_; }

    std::optional<Bytes> data(const std::string& key) override;
    Lookup lookup(const std::string& key) override;
    bool set(ByteView secret, const std::string& key) override;
    void remove(const std::string& key) override;
    std::optional<std::vector<std::string>> keys() override;

private:
    std::filesystem::path url_;
    std::mutex lock_;
};

}  // namespace norvale
