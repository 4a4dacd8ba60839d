/*
 * Checks how a connection table picks whom to close for a newcomer, and how a peer's remote text
 * becomes the key that its limits count by. The text goes from an accepted socket through
 * remoteText, then addressOf gives the bare address and sourceOf the counting key. The last test
 * feeds those keys back into makeRoom, joining both halves.
 */
#include "server/ConnectionRoom.hpp"

#include <gtest/gtest.h>

#include <asio/ip/v6_only.hpp>

using namespace norvale;
using Occupant = ConnectionRoom::Occupant;
using Decision = ConnectionRoom::Decision;

namespace {

TEST(ConnectionRoom, WhoMakesWayForANewcomer) {
    const std::string a = "192.0.2.1", b = "192.0.2.2", c = "192.0.2.3";
    struct Case {
        const char* what;
        // Listed oldest first as id, address and a flag that is true while the session has not
        // signed in; only flagged ones may be closed.
        std::vector<Occupant> occupants;
        std::string newcomer;
        size_t capacity, perAddress;
        // Whether the newcomer is admitted, then the ids to close for it, in order.
        Decision expected;
    };
    // In the shrunk-table row, 3 occupants against a capacity of 2 must drop to 1 before the
    // newcomer fits, so ids 1 and 2 go.
    const std::vector<Case> cases = {
        {"room to spare", {{1, a, true}, {2, b, true}}, c, 4, 2, {true, {}}},
        {"full: the oldest not signed in goes, not the signed-in one before it",
         {{1, a, false}, {2, b, true}, {3, c, true}, {4, b, true}}, a, 4, 4, {true, {2}}},
        {"an address at its share loses its own oldest, even with room to spare",
         {{1, a, true}, {2, b, true}, {3, b, true}, {4, c, true}}, b, 8, 2, {true, {2}}},
        {"signed-in sessions of that address do not count toward its share",
         {{1, b, false}, {2, b, false}, {3, b, true}}, b, 8, 2, {true, {}}},
        {"share and capacity both reached: one of its own is enough",
         {{1, a, true}, {2, b, true}, {3, b, true}, {4, c, true}}, b, 4, 2, {true, {2}}},
        {"a table shrunk below its size sheds down to make one place",
         {{1, a, true}, {2, b, true}, {3, c, true}}, c, 2, 4, {true, {1, 2}}},
        {"every place held by a signed-in session: refused, nobody closed",
         {{1, a, false}, {2, b, false}}, c, 2, 4, {false, {}}},
    };
    // Inside this loop c is the case and hides the address string c used in the rows.
    for (const auto& c : cases)
        EXPECT_EQ(ConnectionRoom::makeRoom(c.occupants, c.newcomer, c.capacity, c.perAddress), c.expected) << c.what;
}

TEST(ConnectionRoom, AddressOfARemoteText) {
    EXPECT_EQ(ConnectionRoom::addressOf("192.0.2.1:5000"), "192.0.2.1");
    EXPECT_EQ(ConnectionRoom::addressOf("::1:5000"), "::1");
    // Without brackets the last colon is taken as the port separator, so the 2 stays in the
    // address.
    EXPECT_EQ(ConnectionRoom::addressOf("fe80::1:2:5000"), "fe80::1:2");
    EXPECT_EQ(ConnectionRoom::addressOf("[::1]:5000"), "::1");
    EXPECT_EQ(ConnectionRoom::addressOf("unknown"), "unknown");
}

TEST(ConnectionRoom, RemoteTextOfAcceptedPeersBracketsIPv6AndUnmapsIPv4) {
    using asio::ip::tcp;
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::v6());
    acceptor.set_option(asio::ip::v6_only(false));
    acceptor.bind(tcp::endpoint(asio::ip::address_v6::any(), 0));
    acceptor.listen();
    // Binding to port 0 lets the system choose, so the real port is known only now.
    const uint16_t port = acceptor.local_endpoint().port();
    for (const std::string from : {"::1", "127.0.0.1"}) {
        tcp::socket client(io);
        // The listen backlog completes this blocking connect before accept is called, so one
        // thread can play both sides.
        client.connect(tcp::endpoint(asio::ip::make_address(from), port));
        auto peer = acceptor.accept();
        auto text = ConnectionRoom::remoteText(peer);
        const auto clientPort = std::to_string(client.local_endpoint().port());
        EXPECT_EQ(text, from == "::1" ? "[::1]:" + clientPort : "127.0.0.1:" + clientPort);
        EXPECT_EQ(ConnectionRoom::addressOf(text), from);
    }
}

TEST(ConnectionRoom, LimitsCountAnIPv6PeerByItsSlash64) {
    // A /64 keeps the first four groups, so 2001:db8:1:2 with different endings is one source and
    // 2001:db8:1:3 another. Mapped IPv4 must be unwrapped first, or all such peers would fall into
    // ::/64.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"192.0.2.1:5000", "192.0.2.1"},
        {"[::ffff:192.0.2.1]:5000", "192.0.2.1"},
        {"[2001:db8:1:2:aaaa:bbbb:cccc:dddd]:5000", "2001:db8:1:2::/64"},
        {"[2001:db8:1:2::1]:6000", "2001:db8:1:2::/64"},
        {"[2001:db8:1:3::1]:6000", "2001:db8:1:3::/64"},
        {"[fe80::1%eth0]:5000", "fe80::/64"},
        {"[::1]:5000", "::/64"},
        {"unknown", "unknown"},
    };
    for (const auto& [remote, source] : cases) EXPECT_EQ(ConnectionRoom::sourceOf(remote), source) << remote;

    // Two addresses of one /64 share one share of the table.
    std::vector<Occupant> occupants = {{1, ConnectionRoom::sourceOf("[2001:db8::a]:1"), true},
                                       {2, ConnectionRoom::sourceOf("[2001:db8::b]:1"), true}};
    // The table has room for 8, but this /64 already holds its 2 places, so its older session, id
    // 1, is closed.
    EXPECT_EQ(ConnectionRoom::makeRoom(occupants, ConnectionRoom::sourceOf("[2001:db8::c]:1"), 8, 2),
              (Decision{true, {1}}));
}

}  // namespace
