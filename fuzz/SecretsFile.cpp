// Arbitrary bytes as "secrets-devices.json": listed and every listed token read. Nothing may crash;
// a file that lists keys is a JSON object of texts, and every key it lists can be looked up.
#include <cstdint>
#include <cstdlib>

#include "support/MemoryFile.hpp"
#include "trust/FileSecretStore.hpp"
#include "trust/StateFile.hpp"

using namespace norvale;

namespace {

bool allTexts(const nlohmann::json& object) {
    for (const auto& [key, value] : object.items())
        if (!value.is_string()) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::MemoryFile file;
    FileSecretStore store(file.holding(data, size));
    auto keys = store.keys();
    const bool readable = StateFile::parse(std::string_view(reinterpret_cast<const char*>(data), size), &allTexts)
                              .has_value();
    if (keys.has_value() != readable) std::abort();
    if (!keys) return 0;
    for (const auto& key : *keys) (void)store.data(key);
    (void)store.data("absent-key");
    return 0;
}
