/*
 * Turns a server snapshot, a pair of times or a code kind into the card's texts, keeping no state
 * between calls beyond two constant wordings.
 */
#include "ui/main/PairingTexts.hpp"

#include <algorithm>
#include <cstdio>

#include "kit/AddressText.hpp"
#include "kit/Norvale.hpp"

namespace norvale::pairingtexts {

std::vector<std::string> addressItems(const ServerSnapshot& server) {
    // The message takes the place of an address, so the list is never empty. With five addresses
    // only the first three are used, in the snapshot's order.
    if (server.addresses.empty()) return {"No network connection"};
    const uint16_t port = server.port.value_or(Norvale::defaultPort);
    std::vector<std::string> items;
    const size_t count = std::min<size_t>(server.addresses.size(), 3);
    for (size_t i = 0; i < count; ++i) items.push_back(addresstext::withPort(server.addresses[i], port));
    return items;
}

std::string expiryText(std::chrono::system_clock::time_point expiresAt, std::chrono::system_clock::time_point now) {
    // 125.9 seconds left are cut to 125 and read 2:05. A past time is raised to 0, and there is no
    // hours part: 3700 seconds read 61:40.
    const long long seconds =
        std::max<long long>(0, std::chrono::duration_cast<std::chrono::seconds>(expiresAt - now).count());
    char text[64];
    std::snprintf(text, sizeof text, "Refreshes in %lld:%02lld", seconds / 60, seconds % 60);
    return text;
}

// The reference stays valid for the whole run, as both wordings are static and view string
// literals.
const Wording& wording(PairingQRKind kind) {
    static const Wording app{
        "Scan this code with the Ombrelune app. It\u2019s a one-time code that refreshes after it\u2019s used.",
        {"Open Ombrelune on your iPhone, iPad or Android.", "Tap **Scan QR code** and point it at this screen.",
         "You\u2019re in. Next time it reconnects on its own."},
        "OR CONNECT MANUALLY"};
    static const Wording browser{
        "Scan with your phone\u2019s camera, or open this address in any browser on the same Wi\u2011Fi.",
        {"Point your phone\u2019s camera at the code and open the link.",
         "Ombrelune opens in the browser. Nothing to install.",
         "Typed the address instead? Confirm the 6-digit code here."},
        "OR OPEN THIS ADDRESS"};
    return kind == PairingQRKind::browser ? browser : app;
}

}  // namespace norvale::pairingtexts
