/*
 * Decides which evictable connections give way to a newcomer, and derives the address texts that
 * limits are counted under. remoteText writes a socket's peer as address and port, addressOf takes
 * the port off, and sourceOf reduces the result to one key per source. makeRoom compares addresses
 * as plain strings, so occupants and newcomer must be keyed the same way.
 */
#include "server/ConnectionRoom.hpp"

#include <algorithm>

#include "kit/AddressText.hpp"

namespace norvale {

ConnectionRoom::Decision ConnectionRoom::makeRoom(const std::vector<Occupant>& occupants, std::string_view address,
                                                  size_t capacity, size_t perAddress) {
    Decision decision;
    auto chosen = [&](uint64_t id) {
        return std::find(decision.evict.begin(), decision.evict.end(), id) != decision.evict.end();
    };
    size_t fromAddress = size_t(std::count_if(occupants.begin(), occupants.end(), [&](const Occupant& o) {
        return o.evictable && o.address == address;
    }));
    for (const auto& o : occupants) {
        // Stops one below the limit to leave a place for the newcomer: with perAddress 3 and 3
        // already there, the oldest goes and 2 stay.
        if (fromAddress < perAddress) break;
        if (o.evictable && o.address == address) {
            decision.evict.push_back(o.id);
            --fromAddress;
        }
    }
    size_t staying = occupants.size() - decision.evict.size();
    for (const auto& o : occupants) {
        if (staying < capacity) break;
        if (o.evictable && !chosen(o.id)) {
            decision.evict.push_back(o.id);
            --staying;
        }
    }
    // Only non-evictable occupants are left and they fill the table. The list is returned empty,
    // so nobody is closed for a newcomer that is turned away.
    if (staying >= capacity) return {false, {}};
    return decision;
}

std::string ConnectionRoom::remoteText(const asio::ip::tcp::socket& socket) {
    std::error_code ec;
    auto endpoint = socket.remote_endpoint(ec);
    if (ec) return "unknown";
    auto address = endpoint.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    return addresstext::withPort(address.to_string(), endpoint.port());
}

std::string ConnectionRoom::addressOf(std::string_view remote) {
    if (remote.starts_with("[")) {
        auto close = remote.find(']');
        return std::string(close == std::string_view::npos ? remote.substr(1) : remote.substr(1, close - 1));
    }
    // The last colon separates the port, so the text must carry one: a bare "::1" would be cut to
    // ":".
    auto colon = remote.rfind(':');
    if (colon == std::string_view::npos) return std::string(remote);
    auto port = remote.substr(colon + 1);
    bool digits = !port.empty() && std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
    return digits ? std::string(remote.substr(0, colon)) : std::string(remote);
}

std::string ConnectionRoom::sourceOf(std::string_view remote) {
    auto text = addressOf(remote);
    std::error_code ec;
    auto address = asio::ip::make_address(addresstext::bare(text), ec);
    // "unknown" ends here, so all peers whose address could not be read share one key.
    if (ec) return text;
    if (address.is_v4()) return address.to_string();
    auto v6 = address.to_v6();
    if (v6.is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_string();
    auto bytes = v6.to_bytes();
    // Clears the lower 64 bits: 2001:db8:1:2:3:4:5:6 becomes "2001:db8:1:2::/64".
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return asio::ip::address_v6(bytes).to_string() + "/64";
}

}  // namespace norvale
