#pragma once
// The power source from UPower's OnBattery on the system bus, with the kernel's power_supply class
// in sysfs as the fallback when UPower does not answer. Changes are followed through UPower's
// PropertiesChanged signal on a thread of its own with its own connection, and announced on the
// main queue.
#include <filesystem>

#include "kit/MainQueue.hpp"
#include "services/PowerAssertions.hpp"

namespace norvale {

class UPowerSource final : public PowerSourceWatching {
public:
    explicit UPowerSource(MainQueue& mainQueue, std::filesystem::path powerSupplies = "/sys/class/power_supply");

    bool onPowerAdapter() override;
    std::unique_ptr<Watch> watch(std::function<void()> changed) override;

    // From sysfs alone: a mains supply online means on power; a battery and no mains online means not;
    // no information at all counts as on power.
    static bool onPowerAdapterFromSysfs(const std::filesystem::path& powerSupplies);

private:
    MainQueue& mainQueue_;
    std::filesystem::path powerSupplies_;
};

}  // namespace norvale
