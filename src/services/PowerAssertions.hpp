#pragma once
// Power assertions keep the desktop awake while the host needs it; the platform layer makes them
// (on Linux: the session's screen saver and logind's inhibitor locks).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace norvale {

enum class PowerAssertionType {
    preventUserIdleDisplaySleep,  // keep the display from blanking while idle
    preventUserIdleSystemSleep,   // keep the machine from sleeping while idle (an explicit suspend still works)
};

class PowerAssertions {
public:
    virtual ~PowerAssertions() = default;
    // The new assertion's id, or absent when the system refused or could not be reached; then `why`,
    // when given, says which in a few words ("no system bus (…)").
    virtual std::optional<uint32_t> create(PowerAssertionType type, std::string_view name,
                                           std::string* why = nullptr) = 0;
    virtual void release(uint32_t assertion) = 0;
};

// Whether the machine runs on its power adapter, and notice when that may have changed.
class PowerSourceWatching {
public:
    // Dropping the watch stops the notices; none arrives after its destructor returned.
    class Watch {
    public:
        virtual ~Watch() = default;
    };

    virtual ~PowerSourceWatching() = default;
    // True without any power-source information (a machine without a battery counts as on power).
    virtual bool onPowerAdapter() = 0;
    // `changed` runs on the main queue after each power-source change; absent when changes cannot be followed.
    virtual std::unique_ptr<Watch> watch(std::function<void()> changed) = 0;
};

}  // namespace norvale
