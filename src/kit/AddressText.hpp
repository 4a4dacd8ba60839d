#pragma once
// How an address and a port are written where a person reads, types or copies them, and where a
// peer reads them back: "192.168.1.20:47800", "[fd7a::5]:47800", "http://[fd7a::5]:47880".
//
// An IPv6 address is always bracketed: without brackets its last group cannot be told from the
// port, and the text cannot be typed back. A zone ("fe80::1%eth0") names one of this computer's
// interfaces; a phone or a browser reading the text has interfaces of its own, and a URL cannot
// carry it in that form, so these texts leave it out. The zone stays with the address itself, which
// is what this computer connects with.
//
// Pure functions on text; any thread.
#include <cstdint>
#include <string>
#include <string_view>

namespace norvale::addresstext {

// The address without surrounding brackets and without its zone: "[fe80::1%eth0]" -> "fe80::1".
std::string_view bare(std::string_view address);

// "address:port", an IPv6 address bracketed and without its zone. Brackets already there are kept
// once, not doubled.
std::string withPort(std::string_view address, uint16_t port);

}  // namespace norvale::addresstext
