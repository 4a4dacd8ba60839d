#pragma once
// The browser pairing link: the gateway's page, with the host id and the secret in the fragment so
// that the browser never sends them with the page request.
// http://address:port/connect/#v=…&id=…&s=…
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/Bytes.hpp"
#include "kit/Norvale.hpp"

namespace norvale {

struct BrowserPairURL {
    int64_t version = Norvale::protocolVersion;
    std::string address;  // without brackets; a zone is left out of the link
    uint16_t port = Norvale::defaultWebPort;
    std::string hostID;
    Bytes secret;  // 32 bytes

    // "http://" + address (bracketed when it is IPv6, without its zone) + ":" + port.
    static std::string origin(std::string_view address, uint16_t port);
    std::string origin() const { return origin(address, port); }

    std::string string() const;
    static std::optional<BrowserPairURL> parse(std::string_view text);

    bool operator==(const BrowserPairURL&) const = default;

private:
    static std::string formEncode(std::string_view text);
};

}  // namespace norvale
