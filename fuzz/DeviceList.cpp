// Arbitrary bytes as "devices.json": decoded, and loaded by a trust store as at start-up. Nothing may
// crash; a list that decodes must encode and decode again to the same records, and the store must
// hold one record per distinct id without regard to case.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "kit/Utf8.hpp"
#include "support/MemoryFile.hpp"
#include "trust/TrustStore.hpp"

using namespace norvale;

namespace {

class NoSecrets : public SecretStore {
public:
    std::optional<Bytes> data(const std::string&) override { return std::nullopt; }
    bool set(ByteView, const std::string&) override { return false; }
    void remove(const std::string&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::MemoryFile file;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto list = TrustStore::decode(text);
    if (list) {
        nlohmann::json array = nlohmann::json::array();
        for (const auto& d : *list) array.push_back(toJSON(d));
        std::string again;
        try {
            again = array.dump();
        } catch (const nlohmann::json::exception&) {
            return 0;  // text that is not UTF-8 is refused when written, never half-written
        }
        auto reread = TrustStore::decode(again);
        if (!reread || reread->size() != list->size()) std::abort();
        for (size_t i = 0; i < list->size(); ++i)
            if ((*reread)[i].id != (*list)[i].id || (*reread)[i].lastSeen != (*list)[i].lastSeen) std::abort();
    }

    TrustStore store(file.holding(data, size), std::make_shared<NoSecrets>());
    const auto all = store.all();
    if (!list && !all.empty()) std::abort();
    if (list) {
        std::set<std::string> ids;
        for (const auto& d : all) {
            std::string key = utf8::truncated(d.id, TrustStore::maxTextLength);
            for (char& c : key)
                if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            if (!ids.insert(key).second) std::abort();
            if (!store.device(d.id)) std::abort();
        }
    }
    return 0;
}
