/*
 * Locks the session or suspends the machine through one helper, which opens a system bus
 * connection, makes a single blocking call and closes the connection again. An empty result means
 * that the call succeeded; a text is the reason it did not.
 */
#include "linux/dbus/LogindActions.hpp"

#include <cstdlib>

#include "linux/dbus/SdBus.hpp"

namespace norvale {
namespace {

constexpr const char* service = "org.freedesktop.login1";

// The arguments go through C varargs, so nothing checks them against `signature`: "s" needs a
// const char*, "b" an int (not a bool), and an empty signature no argument at all.
template <typename... Args>
std::optional<std::string> call(const char* path, const char* interface, const char* method, const char* signature,
                                Args... args) {
    std::string why;
    dbus::Bus bus = dbus::openBus(dbus::BusKind::system, &why);
    if (!bus) return "no system bus: " + why;
    dbus::BusError error;
    sd_bus_message* reply = nullptr;
    int rc = sd_bus_call_method(bus.get(), service, path, interface, method, error.get(), &reply, signature, args...);
    dbus::Message owned(reply);
    if (rc < 0) return error.describe(rc);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> LogindActions::lockSession() {
    if (const char* id = std::getenv("XDG_SESSION_ID"); id && *id)
        return call("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "LockSession", "s", id);
    // "auto" is logind's name for the session of the process that calls.
    return call("/org/freedesktop/login1/session/auto", "org.freedesktop.login1.Session", "Lock", "");
}

std::optional<std::string> LogindActions::suspend() {
    return call("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Suspend", "b", 0);
}

}  // namespace norvale
