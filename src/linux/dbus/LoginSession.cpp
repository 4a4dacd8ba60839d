/*
 * Asks logind and then the screen saver about the lock, over connections that are opened for one
 * question and closed on return, so no state is kept between calls. Each helper returns an
 * optional in which empty means that the service could not tell, not that the screen is unlocked.
 * That difference decides whether the next service is asked.
 */
#include "linux/dbus/LoginSession.hpp"

#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>

#include "kit/Log.hpp"
#include "linux/dbus/SdBus.hpp"

namespace norvale {
namespace {

const Logger log("services");
constexpr const char* kLogin = "org.freedesktop.login1";

// Finds the logind object of our session, by XDG_SESSION_ID when it is set and not empty, else by
// our process id. An id that logind rejects gives nothing; the process id is not tried after it.
std::optional<std::string> ourSessionPath(sd_bus* bus) {
    dbus::BusError error;
    sd_bus_message* reply = nullptr;
    const char* id = std::getenv("XDG_SESSION_ID");
    int rc = id && *id ? sd_bus_call_method(bus, kLogin, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                            "GetSession", error.get(), &reply, "s", id)
                       : sd_bus_call_method(bus, kLogin, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                            "GetSessionByPID", error.get(), &reply, "u", uint32_t(getpid()));
    dbus::Message owned(reply);
    const char* path = nullptr;
    if (rc >= 0) rc = sd_bus_message_read(reply, "o", &path);
    if (rc < 0 || !path) {
        log.debug("screen lock: logind does not know our session: ", error.describe(rc));
        return std::nullopt;
    }
    // The string read belongs to the reply, which is freed on return, so the caller gets a copy.
    return std::string(path);
}

std::optional<bool> lockedHint() {
    auto bus = dbus::openBus(dbus::BusKind::system);
    if (!bus) return std::nullopt;
    auto path = ourSessionPath(bus.get());
    if (!path) return std::nullopt;
    dbus::BusError error;
    // An int because sd-bus writes a D-Bus boolean as an int; a bool would be too small for it.
    int locked = 0;
    int rc = sd_bus_get_property_trivial(bus.get(), kLogin, path->c_str(), "org.freedesktop.login1.Session",
                                         "LockedHint", error.get(), 'b', &locked);
    if (rc < 0) {
        log.debug("screen lock: no LockedHint: ", error.describe(rc));
        return std::nullopt;
    }
    return locked != 0;
}

std::optional<bool> screenSaverActive() {
    auto bus = dbus::openBus(dbus::BusKind::session);
    if (!bus) return std::nullopt;
    // The first path with a readable answer decides, even when that answer is "not active". An
    // error or an unreadable reply moves on to the next path.
    for (const char* path : {"/org/freedesktop/ScreenSaver", "/ScreenSaver"}) {
        dbus::BusError error;
        sd_bus_message* reply = nullptr;
        int rc = sd_bus_call_method(bus.get(), "org.freedesktop.ScreenSaver", path, "org.freedesktop.ScreenSaver",
                                    "GetActive", error.get(), &reply, "");
        dbus::Message owned(reply);
        int active = 0;
        if (rc >= 0 && sd_bus_message_read(reply, "b", &active) >= 0) return active != 0;
    }
    return std::nullopt;
}

}  // namespace

bool LoginSession::isScreenLocked() {
    // A false from logind is final: the screen saver is asked only when the optional is empty.
    if (auto locked = lockedHint()) return *locked;
    return screenSaverActive().value_or(false);
}

}  // namespace norvale
