#pragma once
// The texts of the pairing card worked out from the server's snapshot: the address chips a person
// types by hand, the countdown to the next code, and the wording for each kind of code. Kept apart
// from the widgets so that the rules read (and test) as plain functions.
//
// Pure functions; any thread. The views call them on the main thread.
#include <array>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "app/AppModel.hpp"
#include "server/ServerSnapshot.hpp"

namespace norvale::pairingtexts {

// At most three "address:port" chips, IPv6 bracketed; the port is 47800 when the snapshot has
// none. "No network connection" alone when there is no address.
std::vector<std::string> addressItems(const ServerSnapshot& server);

// "Refreshes in m:ss" until `expiresAt`, whole seconds cut toward zero, "0:00" once it has passed.
std::string expiryText(std::chrono::system_clock::time_point expiresAt, std::chrono::system_clock::time_point now);

struct Wording {
    std::string_view subtitle;
    std::array<std::string_view, 3> steps;  // **bold** marks a word to show in bold
    std::string_view addressCaption;
};
const Wording& wording(PairingQRKind kind);

}  // namespace norvale::pairingtexts
