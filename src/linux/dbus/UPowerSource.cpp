/*
 * Tells whether the machine runs on its power adapter, asking UPower first and reading sysfs when
 * that fails, and reports when this may have changed. A watch has its own bus connection and a
 * worker thread that waits for UPower's signals and posts the callback to the main queue. The
 * callback carries no value, so whoever receives it has to ask for the state again. Without a
 * system bus there is no watch, but the state can still be read.
 */
#include "linux/dbus/UPowerSource.hpp"

#include <atomic>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

#include "kit/Log.hpp"
#include "linux/dbus/SdBus.hpp"

namespace norvale {
namespace {

const Logger log("services");
constexpr const char* kUPower = "org.freedesktop.UPower";
constexpr const char* kUPowerPath = "/org/freedesktop/UPower";

// A missing or unreadable file gives an empty line, so callers compare text and need no separate
// error path.
std::string readLine(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Constructed first, then subscribed once. After that the worker alone uses the connection until
// the destructor has joined it.
class SignalWatch final : public PowerSourceWatching::Watch {
public:
    SignalWatch(MainQueue& mainQueue, dbus::Bus bus, std::function<void()> changed)
        : mainQueue_(mainQueue),
          bus_(std::move(bus)),
          changed_(std::make_shared<std::function<void()>>(std::move(changed))),
          alive_(std::make_shared<bool>(true)) {}

    // Subscribes before returning, so no change after construction goes unnoticed.
    bool subscribe(std::string& why) {
        // The first rule matches a change of any property of UPower's main object, so some notices
        // come without a change of power source. The second matches UPower appearing on or leaving
        // the bus, when the answer may move between UPower and sysfs.
        const char* rules[] = {
            "type='signal',path='/org/freedesktop/UPower',interface='org.freedesktop.DBus.Properties',"
            "member='PropertiesChanged',arg0='org.freedesktop.UPower'",
            "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
            "member='NameOwnerChanged',arg0='org.freedesktop.UPower'",
        };
        for (const char* rule : rules) {
            sd_bus_slot* slot = nullptr;
            int rc = sd_bus_add_match(bus_.get(), &slot, rule, &SignalWatch::onSignal, this);
            if (rc < 0) {
                why = std::strerror(-rc);
                return false;
            }
            // The slot keeps the match alive; dropping it would end the subscription.
            slots_.emplace_back(slot);
        }
        // The worker sleeps in poll, and this descriptor is how the destructor wakes it. It has to
        // exist before the thread starts.
        wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_ < 0) {
            why = std::strerror(errno);
            return false;
        }
        thread_ = std::thread([this] { run(); });
        return true;
    }

    ~SignalWatch() override {
        // Destroyed on the main queue, where the posted notices run: none runs after this.
        *alive_ = false;
        // Not joinable when subscribe failed early, and then there is nobody to wake. Otherwise
        // the write makes the descriptor readable, poll returns and the loop ends; without it the
        // join could wait forever.
        if (thread_.joinable()) {
            uint64_t one = 1;
            (void)!write(wake_, &one, sizeof one);
            thread_.join();
        }
        // Only after the join, because until then the worker may be using the slots' connection
        // and polling the descriptor.
        slots_.clear();
        if (wake_ >= 0) close(wake_);
    }

private:
    static int onSignal(sd_bus_message*, void* self, sd_bus_error*) {
        static_cast<SignalWatch*>(self)->notify();
        return 0;
    }

    // Runs on the worker thread. The posted function may run after this object is gone, so it
    // holds the flag and the callback rather than `this`: an expired or false flag drops the
    // notice.
    void notify() {
        std::weak_ptr<bool> alive = alive_;
        auto changed = changed_;
        mainQueue_.post([alive, changed] {
            auto flag = alive.lock();
            if (flag && *flag) (*changed)();
        });
    }

    void run() {
        while (true) {
            int rc;
            // Works through the queue until nothing is left. Messages already read from the socket
            // would not make it readable again, so polling too early could leave them waiting.
            while ((rc = sd_bus_process(bus_.get(), nullptr)) > 0) {
            }
            if (rc < 0) {
                log.warning("power source: lost the system bus: ", std::strerror(-rc));
                return;
            }
            pollfd fds[2] = {{sd_bus_get_fd(bus_.get()), static_cast<short>(sd_bus_get_events(bus_.get())), 0},
                             {wake_, POLLIN, 0}};
            // Stays at this maximum when sd-bus has no deadline of its own, and poll then waits
            // without limit.
            uint64_t usec = UINT64_MAX;
            sd_bus_get_timeout(bus_.get(), &usec);
            int timeout = -1;
            if (usec != UINT64_MAX) {
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                uint64_t nowUsec = uint64_t(now.tv_sec) * 1000000 + uint64_t(now.tv_nsec) / 1000;
                // sd-bus gives an absolute monotonic time, poll wants milliseconds from now.
                // Rounding up avoids waking just before the deadline and spinning: 1500
                // microseconds left become (1500 + 999) / 1000 = 2 ms. A deadline already past
                // gives 0.
                timeout = usec > nowUsec ? int((usec - nowUsec + 999) / 1000) : 0;
            }
            // An interrupted poll leaves both revents at the zero they were set to, so the loop
            // simply goes round again.
            if (poll(fds, 2, timeout) < 0 && errno != EINTR) return;
            if (fds[1].revents) return;
        }
    }

    MainQueue& mainQueue_;
    dbus::Bus bus_;
    std::shared_ptr<std::function<void()>> changed_;
    std::shared_ptr<bool> alive_;
    std::vector<dbus::Slot> slots_;
    int wake_ = -1;
    std::thread thread_;
};

}  // namespace

UPowerSource::UPowerSource(MainQueue& mainQueue, std::filesystem::path powerSupplies)
    : mainQueue_(mainQueue), powerSupplies_(std::move(powerSupplies)) {}

// Opens its own connection, so it does not touch the one a watch's worker is using.
bool UPowerSource::onPowerAdapter() {
    if (auto bus = dbus::openBus(dbus::BusKind::system)) {
        dbus::BusError error;
        int onBattery = 0;
        int rc = sd_bus_get_property_trivial(bus.get(), kUPower, kUPowerPath, kUPower, "OnBattery", error.get(), 'b',
                                             &onBattery);
        if (rc >= 0) return !onBattery;
        log.debug("power source: UPower does not answer (", error.describe(rc), "), reading sysfs");
    }
    return onPowerAdapterFromSysfs(powerSupplies_);
}

// One adapter that is online settles it at once. Otherwise a battery means false, and no battery
// means true: an offline "Mains" beside a present battery gives false, while a desktop without
// entries, or a directory that cannot be opened, gives true.
bool UPowerSource::onPowerAdapterFromSysfs(const std::filesystem::path& powerSupplies) {
    std::error_code error;
    bool battery = false;
    for (const auto& entry : std::filesystem::directory_iterator(powerSupplies, error)) {
        std::string type = readLine(entry.path() / "type");
        if (type == "Mains" || type == "USB") {
            if (readLine(entry.path() / "online") == "1") return true;
        } else if (type == "Battery") {
            // Peripheral batteries (mice, keyboards) do not power the machine.
            if (readLine(entry.path() / "scope") == "Device") continue;
            // Only an explicit "0" rules the battery out; without a `present` file the line is
            // empty and the battery counts.
            if (readLine(entry.path() / "present") != "0") battery = true;
        }
    }
    return !battery;
}

std::unique_ptr<PowerSourceWatching::Watch> UPowerSource::watch(std::function<void()> changed) {
    std::string why;
    auto bus = dbus::openBus(dbus::BusKind::system, &why);
    if (!bus) {
        // No system bus is a setup, not a failure: say once what it costs.
        static std::atomic<bool> told{false};
        // The flag is shared by all instances, so the notice appears once per process.
        if (!told.exchange(true))
            log.notice("power source: no system bus (", why,
                       "): staying reachable on power will not follow a switch between battery and power adapter");
        return nullptr;
    }
    auto watch = std::make_unique<SignalWatch>(mainQueue_, std::move(bus), std::move(changed));
    // If subscribing fails, the watch is destroyed on return, which drops the matches already
    // added and closes the connection.
    if (watch->subscribe(why)) return watch;
    log.warning("power source: changes will not be followed: ", why);
    return nullptr;
}

}  // namespace norvale
