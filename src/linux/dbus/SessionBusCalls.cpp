/*
 * Makes single calls to the desktop's file manager and screen saver, each over a fresh connection
 * with a shortened timeout. Results are an optional text, empty on success. The activity class
 * builds on the second call and adds only the rule for when a failure is logged.
 */
#include "linux/dbus/SessionBusCalls.hpp"

#include "kit/Log.hpp"
#include "linux/dbus/SdBus.hpp"

namespace norvale {

namespace {

const Logger log("services");

// A desktop that is busy must not hold up the caller for long.
constexpr uint64_t kCallTimeoutMicroseconds = 2'000'000;

// The limit belongs to the connection, so it holds for the calls made on it without being passed
// again. `why` is set only when null comes back.
dbus::Bus sessionBus(std::string& why) {
    auto bus = dbus::openBus(dbus::BusKind::session, &why);
    if (bus) sd_bus_set_method_call_timeout(bus.get(), kCallTimeoutMicroseconds);
    return bus;
}

}  // namespace

std::optional<std::string> SessionBusCalls::showItems(const std::vector<std::string>& uris) {
    std::string why;
    auto bus = sessionBus(why);
    if (!bus) return "no session bus: " + why;
    sd_bus_message* raw = nullptr;
    int rc = sd_bus_message_new_method_call(bus.get(), &raw, "org.freedesktop.FileManager1",
                                            "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
                                            "ShowItems");
    dbus::Message call(raw);
    // No call has been made yet, so there is no D-Bus error to show and a blank one turns the code
    // into its errno text.
    if (rc < 0) return dbus::BusError().describe(rc);
    // Builds an array of strings. Once rc is negative the remaining steps are skipped, so the
    // first error is the one reported; an empty `uris` gives an empty array.
    rc = sd_bus_message_open_container(call.get(), 'a', "s");
    for (const auto& uri : uris)
        if (rc >= 0) rc = sd_bus_message_append(call.get(), "s", uri.c_str());
    if (rc >= 0) rc = sd_bus_message_close_container(call.get());
    // ShowItems takes a startup id after the list, so the message must carry this second argument
    // for its signature to match.
    if (rc >= 0) rc = sd_bus_message_append(call.get(), "s", "");
    if (rc < 0) return dbus::BusError().describe(rc);
    dbus::BusError error;
    sd_bus_message* reply = nullptr;
    // A timeout of 0 means the connection's own, the two seconds set in sessionBus.
    rc = sd_bus_call(bus.get(), call.get(), 0, error.get(), &reply);
    dbus::Message owned(reply);
    if (rc < 0) return error.describe(rc);
    return std::nullopt;
}

std::optional<std::string> SessionBusCalls::simulateUserActivity() {
    std::string why;
    auto bus = sessionBus(why);
    if (!bus) return "no session bus: " + why;
    dbus::BusError error;
    sd_bus_message* reply = nullptr;
    int rc = sd_bus_call_method(bus.get(), "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                "org.freedesktop.ScreenSaver", "SimulateUserActivity", error.get(), &reply, "");
    dbus::Message owned(reply);
    if (rc < 0) return error.describe(rc);
    return std::nullopt;
}

void ScreenSaverActivity::declare(std::string_view reason) {
    // Success rearms the notice. On failure the exchange returns the old flag, so when several
    // threads fail at once only one of them logs.
    auto failure = SessionBusCalls::simulateUserActivity();
    if (!failure)
        told_ = false;
    else if (!told_.exchange(true))
        log.notice("cannot declare user activity (", reason, "): ", *failure);
}

}  // namespace norvale
