/*
 * Turns each assertion into an inhibition held by another service over D-Bus, and keeps what is
 * needed to undo it in one map under the id handed out. Creating goes to the screen saver for the
 * display type and to logind otherwise. Releasing goes by the stored entry, not the type, to
 * choose between closing a descriptor and sending a cookie back. Connections are opened on demand
 * and reused by later calls, while the told flags keep a missing bus or screen saver from being
 * logged at each attempt.
 */
#include "linux/dbus/DBusPowerAssertions.hpp"

#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "kit/Log.hpp"

namespace norvale {
namespace {

const Logger log("services");
constexpr const char* kScreenSaver = "org.freedesktop.ScreenSaver";
// Desktops export the screen saver under either path.
constexpr const char* kScreenSaverPaths[] = {"/org/freedesktop/ScreenSaver", "/ScreenSaver"};
constexpr const char* kApplication = "Ombrelune";

}  // namespace

// Each release erases its entry before anything can fail, so the loop ends even when a bus call
// does not go through. The connections are still open here: members are destroyed after this body.
DBusPowerAssertions::~DBusPowerAssertions() {
    while (!held_.empty()) release(held_.begin()->first);
}

// A failed open leaves the slot null, so the next call tries again. `why` is filled on each
// failure, the log only on the first for that bus.
sd_bus* DBusPowerAssertions::bus(dbus::BusKind kind, std::string& why) {
    const bool session = kind == dbus::BusKind::session;
    auto& slot = session ? session_ : system_;
    if (!slot) {
        std::string error;
        slot = dbus::openBus(kind, &error);
        if (!slot) why = std::string("no ") + (session ? "session" : "system") + " bus (" + error + ")";
        // A machine without the bus is a setup, not a failure: say once what it costs.
        bool& told = session ? toldNoSession_ : toldNoSystem_;
        if (!slot && !told) {
            told = true;
            log.notice("power assertion: ", why, ": ",
                       session ? "the screen may blank and lock" : "the computer may go to sleep",
                       " while devices are connected");
        }
    }
    return slot.get();
}

std::optional<uint32_t> DBusPowerAssertions::create(PowerAssertionType type, std::string_view name, std::string* why) {
    std::string text(name), failure;
    auto made = type == PowerAssertionType::preventUserIdleDisplaySleep ? inhibitScreenSaver(text, failure)
                                                                        : inhibitIdle(text, failure);
    if (!made) {
        if (why) *why = std::move(failure);
        return std::nullopt;
    }
    // Both kinds draw on one counter, so an id finds its entry whichever service holds the
    // inhibition.
    uint32_t id = nextId_++;
    held_.emplace(id, *made);
    return id;
}

std::optional<DBusPowerAssertions::Held> DBusPowerAssertions::inhibitScreenSaver(const std::string& name,
                                                                                std::string& why) {
    sd_bus* b = bus(dbus::BusKind::session, why);
    if (!b) return std::nullopt;
    std::string failure;
    // Stays true only while each path tried has failed because the name, object, interface or
    // method does not exist. If the first path is an unknown object but the second is denied
    // access, it ends false and the failure is logged as a refusal.
    bool absent = true;
    for (const char* path : kScreenSaverPaths) {
        dbus::BusError error;
        sd_bus_message* reply = nullptr;
        int rc = sd_bus_call_method(b, kScreenSaver, path, kScreenSaver, "Inhibit", error.get(), &reply, "ss",
                                    kApplication, name.c_str());
        // Owned before it is read, so the reply is freed on each way out of this round of the
        // loop.
        dbus::Message owned(reply);
        uint32_t cookie = 0;
        if (rc >= 0) rc = sd_bus_message_read(reply, "u", &cookie);
        if (rc >= 0) {
            toldNoScreenSaver_ = false;
            // UnInhibit must go to the object that gave the cookie, so its path is kept; it points
            // to a string constant and outlives this call. The -1 marks the entry as the screen
            // saver's.
            return Held{cookie, -1, path};
        }
        // Overwritten by each path, so the message reports the last one tried.
        failure = error.describe(rc);
        absent = absent && sd_bus_error_has_names(error.get(), SD_BUS_ERROR_SERVICE_UNKNOWN,
                                                  SD_BUS_ERROR_NAME_HAS_NO_OWNER, SD_BUS_ERROR_UNKNOWN_OBJECT,
                                                  SD_BUS_ERROR_UNKNOWN_INTERFACE, SD_BUS_ERROR_UNKNOWN_METHOD);
    }
    // Many desktops have no such service: a setup, told once, like a missing bus.
    why = (absent ? "no screen saver on the session bus (" : "the screen saver refused (") + failure + ")";
    if (!absent) {
        log.error("power assertion: the screen saver refused to stay off: ", failure);
    } else if (!toldNoScreenSaver_) {
        toldNoScreenSaver_ = true;
        log.notice("power assertion: no screen saver on the session bus (", failure,
                   "): the screen may blank and lock while devices are connected");
    }
    return std::nullopt;
}

std::optional<DBusPowerAssertions::Held> DBusPowerAssertions::inhibitIdle(const std::string& name, std::string& why) {
    sd_bus* b = bus(dbus::BusKind::system, why);
    if (!b) return std::nullopt;
    dbus::BusError error;
    sd_bus_message* reply = nullptr;
    int rc = sd_bus_call_method(b, "org.freedesktop.login1", "/org/freedesktop/login1",
                                "org.freedesktop.login1.Manager", "Inhibit", error.get(), &reply, "ssss", "idle",
                                kApplication, name.c_str(), "block");
    dbus::Message owned(reply);
    int fd = -1;
    if (rc >= 0) rc = sd_bus_message_read(reply, "h", &fd);
    // The message owns its descriptor; the lock lives as long as our own copy.
    if (rc >= 0) fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    // A failed read leaves its code in rc; a failed fcntl leaves rc non-negative, returns -1 and
    // puts the cause in errno. The reason is taken from whichever step failed.
    if (rc < 0 || fd < 0) {
        const std::string failure = error.describe(rc < 0 ? rc : -errno);
        why = "logind refused (" + failure + ")";
        log.error("power assertion: logind refused the idle inhibitor: ", failure);
        return std::nullopt;
    }
    // Cookie and path stay unused here, since release looks at the descriptor first.
    return Held{0, fd, nullptr};
}

void DBusPowerAssertions::release(uint32_t assertion) {
    auto it = held_.find(assertion);
    if (it == held_.end()) return;
    // Copied out because erasing invalidates the iterator. With the entry gone before the service
    // is told, a second release of the same id does nothing, and a failed UnInhibit is not tried
    // again.
    Held held = it->second;
    held_.erase(it);
    // Closing our copy is what gives up the logind lock, with no bus call: the copy inside the
    // reply went when inhibitIdle returned.
    if (held.fd >= 0) {
        close(held.fd);
        return;
    }
    std::string why;
    sd_bus* b = bus(dbus::BusKind::session, why);
    if (!b) return;
    dbus::BusError error;
    int rc = sd_bus_call_method(b, kScreenSaver, held.path, kScreenSaver, "UnInhibit", error.get(), nullptr, "u",
                                held.cookie);
    if (rc < 0) log.warning("power assertion: the screen saver did not take back its inhibition: ", error.describe(rc));
}

}  // namespace norvale
