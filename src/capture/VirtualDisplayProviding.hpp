#pragma once
// The extended-display service as the host server holds it. Every operation runs on the main queue.
#include <cstdint>
#include <functional>
#include <string>
#include <variant>

#include "capture/ExtendError.hpp"
#include "capture/ExtendRequest.hpp"

namespace norvale {

// The display's id, or why there is none.
using ExtendResult = std::variant<uint32_t, ExtendError>;

class VirtualDisplayProviding {
public:
    virtual ~VirtualDisplayProviding() = default;

    virtual bool isAvailable() = 0;
    // Creates or reuses the device's display, selects its mode and places it; `completion` is
    // called once, on the main queue, possibly some 2 s later.
    virtual void acquire(const ExtendRequest& request, std::function<void(ExtendResult)> completion) = 0;
    // The session gives up its display: kept `linger` seconds when above 0 (so the device's next
    // session finds it), removed at once otherwise. Only the owning session's call counts.
    virtual void release(const std::string& deviceID, int64_t session, double linger) = 0;
    // For an answer the asker no longer wants: removes the display when `request` is still the
    // one it serves, so a replaced or given-up request leaves nothing behind.
    virtual void abandon(const ExtendRequest& request) = 0;
    virtual void removeAll() = 0;
};

}  // namespace norvale
