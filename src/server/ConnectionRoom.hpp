#pragma once
// Who makes way when a newcomer arrives at a full table of connections. A connection that has not
// signed in (or has not sent its request yet) never keeps a newcomer out: the one that has waited
// longest goes instead. And no single remote address may hold more than its share of such
// connections; its own oldest one goes first. Signed-in connections are never chosen.
//
// A pure decision over a list the caller builds; the host server and the browser gateway each ask it
// on the host queue before they take a connection in.
#include <asio/ip/tcp.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace norvale {

struct ConnectionRoom {
    struct Occupant {
        uint64_t id = 0;
        std::string address;  // the remote address without its port
        bool evictable = true;
    };
    struct Decision {
        bool admit = true;
        std::vector<uint64_t> evict;  // closed to make room, oldest first
        bool operator==(const Decision&) const = default;
    };

    // `occupants` in the order they arrived, oldest first. `capacity` bounds the table; `perAddress`
    // bounds the evictable occupants of one address, the newcomer included.
    static Decision makeRoom(const std::vector<Occupant>& occupants, std::string_view address, size_t capacity,
                             size_t perAddress);

    // The address part of a remote text the host wrote as address and port: "192.0.2.1:5000" →
    // "192.0.2.1", "::1:5000" → "::1", "[::1]:5000" → "::1". Every remote text carries its port.
    static std::string addressOf(std::string_view remote);
    // What every per-address limit counts under, from the same remote text: an IPv4 peer by its
    // address, an IPv4-mapped IPv6 peer as that IPv4 address, any other IPv6 peer by its /64
    // ("2001:db8:1:2::/64"). One host holds a whole /64 and may take a new address from it for
    // each connection; keyed by the full address it would escape every limit. Text that is no
    // address stays as it is.
    static std::string sourceOf(std::string_view remote);
    // The peer of an accepted socket as address and port, written as everywhere else
    // (addresstext::withPort: "192.0.2.1:5000", "[2001:db8::1]:5000"; an IPv4 peer of a dual-stack
    // socket in its IPv4 form), or "unknown".
    static std::string remoteText(const asio::ip::tcp::socket& socket);
};

}  // namespace norvale
