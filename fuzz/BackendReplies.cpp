// Reads arbitrary bytes as the back end's replies: a support answer under each status that matters
// and a release record. Nothing may crash; a release that reads must carry a web download link and
// name this product, and a ticket must never be empty.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/SupportClient.hpp"
#include "app/UpdateChecker.hpp"

using namespace norvale;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    for (long status : {0L, 200L, 201L, 400L, 429L, 500L}) {
        auto result = SupportClient::ticketID(body, status);
        if (auto* ticket = std::get_if<std::string>(&result); ticket && (ticket->empty() || status < 200 || status > 299))
            std::abort();
    }
    try {
        auto release = AppRelease::decode(body);
        if (release.product != std::optional<std::string>("ombrelune")) std::abort();
        if (UpdateChecker::hostName(release.downloadUrl).empty()) std::abort();
        UpdateChecker::availableAlert(release, "1.0.0");
    } catch (const AppRelease::DecodeError&) {
    }
    return 0;
}
