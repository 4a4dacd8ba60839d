#pragma once
// The local addresses a device on the same network can reach, and the few of them that go into the
// pairing links, best first.
#include <string>
#include <string_view>
#include <vector>

struct ifaddrs;

namespace norvale::NetworkAddresses {

struct Address {
    std::string interface;  // en0, eth0, wlp2s0 ...
    std::string address;    // numeric, IPv6 link-local with its zone: fe80::1%eth0
    bool isIPv6 = false;
    bool operator==(const Address&) const = default;
};

// Every usable address of the interfaces that are up, running and not loopback, in the system's order.
// Empty when the system cannot list its interfaces.
std::vector<Address> current();
// The same walk over a list the caller holds (what `current` does with the system's list).
std::vector<Address> fromInterfaceList(const struct ifaddrs* list);

// At most three IPv4 and then two IPv6 addresses for the pairing links, without duplicates.
std::vector<std::string> pairingAddresses(const std::vector<Address>& from);

bool isLinkLocal(std::string_view address);
bool isRoutableIPv6(std::string_view address);

}  // namespace norvale::NetworkAddresses
