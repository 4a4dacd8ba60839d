#pragma once
// The host's DNS-SD advertisement on Linux: the Avahi client over the system bus.
#include <memory>

#include "server/ServiceAdvertiser.hpp"

namespace norvale {

std::unique_ptr<ServiceAdvertiser> makeAvahiServiceAdvertiser();

}  // namespace norvale
