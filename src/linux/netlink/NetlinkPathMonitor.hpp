#pragma once
// The host's watch on the network addresses on Linux: an rtnetlink socket.
#include <asio/io_context.hpp>
#include <memory>

#include "server/PathMonitor.hpp"

namespace norvale {

// Watches links and addresses, read on `io` (the host queue).
std::unique_ptr<PathMonitor> makeNetlinkPathMonitor(asio::io_context& io);

}  // namespace norvale
