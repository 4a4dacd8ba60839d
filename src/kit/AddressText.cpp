#include "kit/AddressText.hpp"

namespace norvale::addresstext {

std::string_view bare(std::string_view address) {
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
        address = address.substr(1, address.size() - 2);
    // Only an IPv6 literal has a zone; a '%' in anything else is left to whoever reads it.
    if (address.find(':') != std::string_view::npos) address = address.substr(0, address.find('%'));
    return address;
}

std::string withPort(std::string_view address, uint16_t port) {
    const std::string_view host = bare(address);
    std::string out;
    if (host.find(':') != std::string_view::npos) {
        out.reserve(host.size() + 8);
        out += '[';
        out += host;
        out += ']';
    } else {
        out = host;
    }
    out += ':';
    out += std::to_string(port);
    return out;
}

}  // namespace norvale::addresstext
