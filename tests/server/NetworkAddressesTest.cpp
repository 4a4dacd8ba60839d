/*
 * Checks how the host's network addresses are collected, classified and ranked for pairing. Two
 * tables feed literal input to the ranking and to the address predicates, the list walk runs over
 * a hand-linked ifaddrs chain, and the last test reads the machine's real interfaces, so it can
 * only check what holds whatever they are. Expected lists are compared in order, so a change of
 * rank fails as surely as a missing address.
 */
#include "server/NetworkAddresses.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <deque>

#include <gtest/gtest.h>

using namespace norvale;
using NetworkAddresses::Address;
using Strings = std::vector<std::string>;

namespace {

Address v4(std::string i, std::string a) { return {std::move(i), std::move(a), false}; }
Address v6(std::string i, std::string a) { return {std::move(i), std::move(a), true}; }

TEST(NetworkAddresses, PairingAddressesSelectAndRank) {
    struct Case {
        const char* what;
        std::vector<Address> in;
        Strings want;
    };
    // Ranking comes before the limit: in the second row ppp0 is listed first, yet en0 and en1 take
    // two of the three IPv4 places and ppp0 the last, so utun0 drops out. Within a rank the input
    // order stands, which is why wlp2s0 precedes eth0 in the Linux row.
    const Case cases[] = {
        {"mixed interfaces",
         {v4("en0", "192.168.1.5"), v6("en0", "fe80::1%en0"), v6("en0", "2001:db8::5"), v4("utun3", "10.8.0.2"),
          v4("bridge100", "192.168.2.1"), v6("awdl0", "fe80::aa%awdl0"), v6("awdl0", "2001:db8::aa")},
         {"192.168.1.5", "10.8.0.2", "2001:db8::5"}},
        {"en before tunnels, tunnels in the system's order",
         {v4("ppp0", "10.0.0.4"), v4("en0", "10.0.0.1"), v4("utun0", "10.0.0.3"), v4("en1", "10.0.0.2")},
         {"10.0.0.1", "10.0.0.2", "10.0.0.4"}},
        {"three IPv4 at most",
         {v4("en0", "10.0.0.1"), v4("en1", "10.0.0.2"), v4("utun0", "10.0.0.3"), v4("ppp0", "10.0.0.4")},
         {"10.0.0.1", "10.0.0.2", "10.0.0.3"}},
        {"duplicate offered once at the better place",
         {v4("utun0", "10.0.0.9"), v4("ppp0", "10.1.1.1"), v4("en0", "10.0.0.9")},
         {"10.0.0.9", "10.1.1.1"}},
        {"never link-local, loopback or unspecified; unique local yes, zoned no",
         {v4("en0", "169.254.10.20"), v4("en0", "127.0.0.2"), v4("en0", "0.0.0.0"), v6("en0", "fd12::1"),
          v6("utun2", "2001:db8::1%utun2")},
         {"fd12::1"}},
        {"two IPv6 at most, after the IPv4 ones",
         {v6("en0", "2001:db8::1"), v6("en0", "2001:db8::2"), v6("en0", "2001:db8::3"), v4("other0", "10.2.2.2")},
         {"10.2.2.2", "2001:db8::1", "2001:db8::2"}},
        {"foreign interfaces contribute nothing",
         {v4("ap1", "10.0.0.1"), v4("anpi0", "10.0.0.2"), v4("gif0", "10.0.0.3"), v4("stf0", "10.0.0.4"),
          v4("llw0", "10.0.0.5"), v4("lo0", "10.0.0.6"), v4("en5", "10.0.0.7")},
         {"10.0.0.7"}},
        {"container and virtual-machine bridges left out",
         {v4("docker0", "172.17.0.1"), v4("veth12ab", "172.17.0.2"), v4("virbr0", "192.168.122.1"),
          v4("br-5f3e", "172.18.0.1"), v4("lxcbr0", "10.0.3.1"), v4("cni0", "10.22.0.1"),
          v6("docker0", "fd00:dead::1"), v4("enp3s0", "192.168.0.20")},
         {"192.168.0.20"}},
        {"Linux wired and wireless before tunnels before the rest",
         {v4("bond0", "10.9.0.1"), v4("wg0", "10.7.0.1"), v4("tun0", "10.6.0.1"), v4("wlp2s0", "192.168.1.30"),
          v4("eth0", "192.168.1.20"), v6("bond0", "2001:db8::b"), v6("wg0", "fd00::7"), v6("eth0", "2001:db8::e")},
         {"192.168.1.30", "192.168.1.20", "10.7.0.1", "2001:db8::e", "fd00::7"}},
        {"nothing usable", {v4("lo", "127.0.0.1"), v6("lo", "::1")}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(NetworkAddresses::pairingAddresses(c.in), c.want) << c.what;
}

TEST(NetworkAddresses, AddressClassification) {
    struct Case {
        const char* address;
        bool linkLocal, routableIPv6;
    };
    // Rows sit on both sides of the upper edge of each IPv6 range: febf and fec0, 3fff and 4000,
    // fdff and fe00. A zone suffix leaves a link-local address link-local but makes a global one
    // not routable. For IPv4 the expected values fit a count of numeric parts: 169.254.x.10.20
    // still has four, 169.254.10 three and 169.254.10.20.1 five.
    const Case cases[] = {
        {"fe80::1", true, false},
        {"FE80::1%en0", true, false},
        {"febf::1", true, false},
        {"fec0::1", false, false},
        {"::1", false, false},
        {"::ffff:169.254.1.1", false, false},
        {"2001:db8::1", false, true},
        {"2001:DB8::1", false, true},
        {"3fff::1", false, true},
        {"4000::1", false, false},
        {"fc00::1", false, true},
        {"fdff::1", false, true},
        {"fe00::1", false, false},
        {"2001:db8::1%utun2", false, false},
        {"12345::1", false, false},
        {"g001::1", false, false},
        {"169.254.10.20", true, false},
        {"169.254..10.20", true, false},
        {"169.254.10", false, false},
        {"169.254.10.20.1", false, false},
        {"169.254.x.10.20", true, false},
        {"169.255.10.20", false, false},
        {"10.0.0.1", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NetworkAddresses::isLinkLocal(c.address), c.linkLocal) << c.address;
        EXPECT_EQ(NetworkAddresses::isRoutableIPv6(c.address), c.routableIPv6) << c.address;
    }
}

// A fabricated interface list as getifaddrs would hand it over.
class InterfaceList {
public:
    void add4(const char* name, unsigned flags, const char* text) {
        sockaddr_in& sa = v4_.emplace_back();
        sa.sin_family = AF_INET;
        inet_pton(AF_INET, text, &sa.sin_addr);
        push(name, flags, reinterpret_cast<sockaddr*>(&sa));
    }
    void add6(const char* name, unsigned flags, const char* text, uint32_t scope = 0) {
        sockaddr_in6& sa = v6_.emplace_back();
        sa.sin6_family = AF_INET6;
        inet_pton(AF_INET6, text, &sa.sin6_addr);
        sa.sin6_scope_id = scope;
        push(name, flags, reinterpret_cast<sockaddr*>(&sa));
    }
    // Only a bare sockaddr with its family is stored, so the walk may read nothing past sa_family
    // before it skips the entry.
    void addOther(const char* name, unsigned flags, sa_family_t family) {
        sockaddr& sa = other_.emplace_back();
        sa.sa_family = family;
        push(name, flags, &sa);
    }
    void addWithoutAddress(const char* name, unsigned flags) { push(name, flags, nullptr); }

    // Links the entries only now, so call it after the last add; an entry added later is not
    // reached until the next call. The last ifa_next stays null from its creation and ends the
    // walk, and an empty list gives null.
    const ifaddrs* head() {
        for (size_t i = 0; i + 1 < entries_.size(); ++i) entries_[i].ifa_next = &entries_[i + 1];
        return entries_.empty() ? nullptr : &entries_.front();
    }

private:
    // Keeps the name pointer without a copy, so the name must outlive the list, as string literals
    // do.
    void push(const char* name, unsigned flags, sockaddr* addr) {
        ifaddrs& e = entries_.emplace_back();
        e.ifa_name = const_cast<char*>(name);
        e.ifa_flags = flags;
        e.ifa_addr = addr;
    }
    // Deques, because growing at the end leaves references to earlier elements valid; in a vector
    // a reallocation would leave ifa_addr and ifa_next pointing at freed memory.
    std::deque<ifaddrs> entries_;
    std::deque<sockaddr_in> v4_;
    std::deque<sockaddr_in6> v6_;
    std::deque<sockaddr> other_;
};

TEST(NetworkAddresses, InterfaceListWalk) {
    const unsigned live = IFF_UP | IFF_RUNNING;
    // The zone in fe80::1%lo is a name found from the scope index, so the index must belong to an
    // interface that exists; zero would mean no zone.
    const uint32_t loIndex = if_nametoindex("lo");
    ASSERT_NE(loIndex, 0u) << "no loopback interface to name a zone after";

    InterfaceList list;
    list.add4("lo", live | IFF_LOOPBACK, "127.0.0.1");
    list.add4("eth0", live, "192.0.2.7");
    list.addOther("eth0", live, AF_PACKET);
    list.addWithoutAddress("tun0", live);
    // Up and running are both needed: eth1 and eth2 have one flag each, and neither appears in the
    // result.
    list.add4("eth1", IFF_UP, "192.0.2.8");
    list.add4("eth2", IFF_RUNNING, "192.0.2.9");
    list.add6("eth0", live, "2001:db8::7");
    list.add6("eth0", live, "fe80::1", loIndex);
    list.add4("wlan0", live, "10.1.2.3");

    // The order of the list is kept, and the link-local address stays in: leaving it out is the
    // work of pairingAddresses.
    const std::vector<Address> want = {
        v4("eth0", "192.0.2.7"),
        v6("eth0", "2001:db8::7"),
        v6("eth0", "fe80::1%lo"),
        v4("wlan0", "10.1.2.3"),
    };
    EXPECT_EQ(NetworkAddresses::fromInterfaceList(list.head()), want);
    EXPECT_TRUE(NetworkAddresses::fromInterfaceList(nullptr).empty());
}

TEST(NetworkAddresses, CurrentNeverListsLoopback) {
    for (const Address& a : NetworkAddresses::current()) {
        EXPECT_NE(a.interface, "lo");
        EXPECT_FALSE(a.address.empty());
    }
}

}  // namespace
