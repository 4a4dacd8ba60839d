#pragma once
// Small owners for sd-bus objects. Each bus connection is used from one thread only.
#include <memory>
#include <string>
#include <systemd/sd-bus.h>

namespace norvale::dbus {

struct BusCloser {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
struct SlotUnref {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};

using Bus = std::unique_ptr<sd_bus, BusCloser>;
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;
using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;

enum class BusKind { session, system };

// A new connection of its own (never the thread's shared default bus); null when none can be made,
// with the reason in `why` when given.
Bus openBus(BusKind kind, std::string* why = nullptr);

// An sd_bus_error that frees itself.
class BusError {
public:
    BusError() = default;
    ~BusError() { sd_bus_error_free(&error_); }
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    sd_bus_error* get() { return &error_; }
    std::string describe(int rc) const;

private:
    sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

}  // namespace norvale::dbus
