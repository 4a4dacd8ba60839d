// Parses arbitrary text as a browser pairing link; whatever parses with a plain address must build
// back into a link that reads as the same value.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kit/BrowserPairURL.hpp"

using namespace norvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto link = BrowserPairURL::parse(text);
    if (!link) return 0;
    if (link->secret.size() != 32 || link->hostID.empty() || link->address.empty()) std::abort();
    // A host name with escaped delimiters cannot be written back unescaped; only plain ones round-trip.
    for (char c : link->address) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~' || c == ':';
        if (!plain) return 0;
    }
    auto again = BrowserPairURL::parse(link->string());
    if (!again || !(*again == *link)) std::abort();
    return 0;
}
