#pragma once
// Power assertions over D-Bus: keeping the display awake is a screen-saver inhibition on the session
// bus (org.freedesktop.ScreenSaver); keeping the machine awake is a logind inhibitor lock of "idle"
// (not "sleep", which would also block a suspend the user asks for). Both last as long as their
// connection or file descriptor, so the connections stay open for the object's lifetime.
#include <map>
#include <string>

#include "linux/dbus/SdBus.hpp"
#include "services/PowerAssertions.hpp"

namespace norvale {

class DBusPowerAssertions final : public PowerAssertions {
public:
    DBusPowerAssertions() = default;
    ~DBusPowerAssertions() override;
    DBusPowerAssertions(const DBusPowerAssertions&) = delete;
    DBusPowerAssertions& operator=(const DBusPowerAssertions&) = delete;

    std::optional<uint32_t> create(PowerAssertionType type, std::string_view name,
                                   std::string* why = nullptr) override;
    void release(uint32_t assertion) override;

private:
    struct Held {
        uint32_t cookie = 0;   // the screen saver's
        int fd = -1;           // logind's inhibitor lock
        const char* path = nullptr;
    };
    // Each says in `why` what stood in the way when it gives nothing.
    std::optional<Held> inhibitScreenSaver(const std::string& name, std::string& why);
    std::optional<Held> inhibitIdle(const std::string& name, std::string& why);
    sd_bus* bus(dbus::BusKind kind, std::string& why);

    dbus::Bus session_;
    dbus::Bus system_;
    bool toldNoSession_ = false;
    bool toldNoSystem_ = false;
    // Until an inhibition succeeds again.
    bool toldNoScreenSaver_ = false;
    std::map<uint32_t, Held> held_;
    uint32_t nextId_ = 1;
};

}  // namespace norvale
