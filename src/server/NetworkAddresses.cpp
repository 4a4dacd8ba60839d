/*
 * Turns the system's interface list into numeric address texts and picks the few worth putting
 * into a pairing link. The system's list is copied into plain values and freed before any choosing
 * starts. The choice then drops excluded, link-local and unroutable addresses, ranks the rest by
 * interface name and cuts each family to its limit. The functions share no state, and the address
 * tests work on the text alone.
 */
#include "server/NetworkAddresses.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <optional>

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "kit/Ascii.hpp"

namespace norvale::NetworkAddresses {

namespace {

bool startsWithAny(std::string_view name, std::initializer_list<std::string_view> prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return name.starts_with(p); });
}

// Interfaces a device on the network cannot reach us through: loopback, the peer-to-peer and
// companion links of other systems, and the bridges that containers and virtual machines hang off.
bool isExcludedInterface(std::string_view name) {
    // These are prefixes, so "lo" covers lo0 and any other name starting with it, while "br-"
    // leaves br0 in.
    return startsWithAny(name, {"lo", "awdl", "llw", "bridge", "ap", "anpi", "gif", "stf",
                                "docker", "veth", "virbr", "br-", "lxc", "cni"});
}

// Wired and wireless first, then tunnels (a VPN may still be how the device sees us), then the rest.
int interfaceRank(std::string_view name) {
    // "en" covers en0 and enp3s0, "wl" covers wlan0 and wlp2s0. A lower rank sorts first.
    if (startsWithAny(name, {"en", "eth", "wl"})) return 0;
    if (startsWithAny(name, {"utun", "ipsec", "ppp", "tun", "wg"})) return 1;
    return 2;
}

std::optional<uint16_t> hex16(std::string_view s) {
    if (s.empty()) return std::nullopt;
    uint32_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return std::nullopt;
        v = v * 16 + uint32_t(d);
        // Checked after each digit, so v cannot overflow: "12345" stops at 0x12345. Leading zeros
        // do no harm.
        if (v > 0xFFFF) return std::nullopt;
    }
    return uint16_t(v);
}

std::optional<long long> decimal(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    long long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        // Tests before multiplying, so the sum cannot overflow: 9223372036854775807 passes, and a
        // last digit of 8 is refused. The limit is the same for negative numbers, so the negation
        // below cannot overflow either.
        if (v > (INT64_MAX - (c - '0')) / 10) return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return negative ? -v : v;
}

// The first ":"-separated part of an IPv6 text, read as a 16-bit group.
std::optional<uint16_t> firstGroup(std::string_view address) {
    // "fe80::1%eth0" gives 0xFE80; "::1" starts with an empty part and gives nothing.
    return hex16(address.substr(0, address.find(':')));
}

std::vector<std::string> ranked(std::vector<const Address*> candidates, size_t limit) {
    // The stable sort keeps the system's order among interfaces of equal rank. Duplicates are
    // dropped afterwards, so they don't use up the limit and the best-ranked copy decides the
    // place.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Address* a, const Address* b) {
        return interfaceRank(a->interface) < interfaceRank(b->interface);
    });
    std::vector<std::string> out;
    for (const Address* a : candidates) {
        if (out.size() == limit) break;
        if (std::find(out.begin(), out.end(), a->address) == out.end()) out.push_back(a->address);
    }
    return out;
}

}  // namespace

std::vector<Address> fromInterfaceList(const struct ifaddrs* list) {
    std::vector<Address> out;
    for (const struct ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        // An interface without an address is listed with a null ifa_addr.
        if (i->ifa_addr == nullptr || i->ifa_name == nullptr) continue;
        unsigned flags = i->ifa_flags;
        if (!(flags & IFF_UP) || !(flags & IFF_RUNNING) || (flags & IFF_LOOPBACK)) continue;
        int family = i->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        socklen_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        std::array<char, 1025> host{};
        // NI_NUMERICHOST keeps this from asking a name server. An address that cannot be turned
        // into text is skipped, and the walk goes on.
        if (getnameinfo(i->ifa_addr, length, host.data(), socklen_t(host.size()), nullptr, 0, NI_NUMERICHOST) != 0)
            continue;
        out.push_back(Address{i->ifa_name, host.data(), family == AF_INET6});
    }
    return out;
}

std::vector<Address> current() {
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {};
    std::vector<Address> out = fromInterfaceList(list);
    freeifaddrs(list);
    return out;
}

std::vector<std::string> pairingAddresses(const std::vector<Address>& from) {
    // Pointers into the caller's list, which must stay unchanged until ranked has copied the
    // texts.
    std::vector<const Address*> v4, v6;
    for (const Address& a : from) {
        if (isExcludedInterface(a.interface) || isLinkLocal(a.address)) continue;
        if (a.isIPv6) {
            if (isRoutableIPv6(a.address)) v6.push_back(&a);
        } else if (!a.address.starts_with("127.") && a.address != "0.0.0.0") {
            v4.push_back(&a);
        }
    }
    std::vector<std::string> out = ranked(std::move(v4), 3);
    std::vector<std::string> six = ranked(std::move(v6), 2);
    out.insert(out.end(), six.begin(), six.end());
    return out;
}

bool isLinkLocal(std::string_view address) {
    std::string a = ascii::lowered(address);
    if (a.find(':') != std::string::npos) {
        auto group = firstGroup(a);
        // Compares the top ten bits, fe80::/10: 0xFEBF masks to 0xFE80 and matches, 0xFEC0 does
        // not.
        return group && (*group & 0xFFC0) == 0xFE80;
    }
    std::vector<long long> numbers;
    size_t start = 0;
    while (start <= a.size()) {
        size_t end = std::min(a.find('.', start), a.size());
        // Empty and non-numeric parts are left out of the count, so "169.254.x.1" yields three
        // numbers and is not link-local.
        if (end > start) {
            if (auto n = decimal(std::string_view(a).substr(start, end - start))) numbers.push_back(*n);
        }
        start = end + 1;
    }
    return numbers.size() == 4 && numbers[0] == 169 && numbers[1] == 254;
}

bool isRoutableIPv6(std::string_view address) {
    std::string a = ascii::lowered(address);
    if (a.find('%') != std::string::npos) return false;
    auto group = firstGroup(a);
    if (!group) return false;
    // Accepts 2000::/3, the global addresses from 2000 to 3fff, and fc00::/7, the unique local
    // ones: 0xFD12 masks to 0xFC00.
    return (*group & 0xE000) == 0x2000 || (*group & 0xFE00) == 0xFC00;
}

}  // namespace norvale::NetworkAddresses
