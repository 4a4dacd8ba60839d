#pragma once
// Advertises one DNS-SD service on the local network. The host's listener registers itself here;
// the wiring hands the server the platform's advertiser (Avahi on Linux), tests a stand-in or none.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace norvale {

struct AdvertisedService {
    std::string name;
    std::string type;    // "_norvale._tcp"
    std::string domain;  // "local."; empty: the daemon's own domain
    uint16_t port = 0;
    std::vector<std::pair<std::string, std::string>> txt;  // in this order
};

class ServiceAdvertiser {
public:
    // true when the registration is in place, false when it went away. Called on the advertiser's
    // own thread: the receiver hops to its queue.
    using RegistrationHandler = std::function<void(bool registered)>;

    virtual ~ServiceAdvertiser() = default;
    // Registers `service`, answering a name collision with an alternative name. Never fails: with no
    // daemon the handler is simply never told of a registration.
    virtual void start(AdvertisedService service, RegistrationHandler onChange) = 0;
    // Withdraws the registration; no handler call follows. Also done by the destructor.
    virtual void stop() = 0;
};

}  // namespace norvale
