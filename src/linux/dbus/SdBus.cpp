/*
 * Opens private bus connections and puts sd-bus failures into words.
 */
#include "linux/dbus/SdBus.hpp"

#include <cstring>

namespace norvale::dbus {

Bus openBus(BusKind kind, std::string* why) {
    sd_bus* bus = nullptr;
    int rc = kind == BusKind::session ? sd_bus_open_user(&bus) : sd_bus_open_system(&bus);
    if (rc < 0) {
        if (why) *why = std::strerror(-rc);
        return nullptr;
    }
    return Bus(bus);
}

std::string BusError::describe(int rc) const {
    // A D-Bus error, when set, names the cause as "name: message". Without one only the code is
    // left, and either sign is accepted: -2 and 2 give the same text.
    if (sd_bus_error_is_set(&error_)) {
        std::string text = error_.name ? error_.name : "";
        if (error_.message) text += std::string(": ") + error_.message;
        return text;
    }
    return std::strerror(rc < 0 ? -rc : rc);
}

}  // namespace norvale::dbus
