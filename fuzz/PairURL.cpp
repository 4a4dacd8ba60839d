// Parses arbitrary text as an app pairing link; whatever parses must build back into a link that
// reads as the same value.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kit/PairURL.hpp"

using namespace norvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto link = PairURL::parse(text);
    if (!link) return 0;
    if (link->secret.size() != 32) std::abort();
    auto again = PairURL::parse(link->url());
    if (!again || !(*again == *link)) std::abort();
    return 0;
}
