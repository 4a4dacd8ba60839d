// The stay-reachable keeper against mock logind and UPower: the idle inhibitor follows the mode and
// the power source.
#include <gtest/gtest.h>

#include "dbus/MockBus.hpp"
#include "linux/dbus/DBusPowerAssertions.hpp"
#include "linux/dbus/UPowerSource.hpp"
#include "services/ReachableKeeper.hpp"

using namespace norvale;
using namespace norvale::test;

namespace {

using ReachableKeeperTest = MainQueueTest;

TEST_F(ReachableKeeperTest, ReachableKeeperFollowsModeAndPowerSource) {
    DBusPowerAssertions assertions;
    UPowerSource power(main_);
    // The keeper is built, driven and destroyed inside onMain, and the test thread reads its state
    // and the change count the same way.
    auto keeper = onMain([&] { return std::make_unique<ReachableKeeper>(assertions, power); });
    int changes = 0;
    onMain([&] {
        EXPECT_TRUE(keeper->followsPowerSource());
        keeper->onChange = [&] { ++changes; };
    });
    const std::string reason = "'Ombrelune: staying reachable for your devices'";
    // Compares what logind lists with what the keeper says of itself. Asking for exactly one entry
    // also catches a lock taken twice.
    auto held = [&] { return count(bus_.inhibitors(), reason) == 1 && onMain([&] { return keeper->isHeld(); }); };
    auto released = [&] { return count(bus_.inhibitors(), reason) == 0 && !onMain([&] { return keeper->isHeld(); }); };

    // The hold is checked right after setMode, so the inhibitor must be listed by the time the
    // call returns. Power changes come over the bus and are waited for.
    onMain([&] { keeper->setMode(StayReachable::onPower); });
    EXPECT_TRUE(held());
    auto list = bus_.inhibitors();
    EXPECT_NE(list.find("('idle', 'Ombrelune', " + reason + ", 'block'"), std::string::npos) << list;

    bus_.setOnBattery(true);
    EXPECT_TRUE(waitUntil(released));
    bus_.setOnBattery(false);
    EXPECT_TRUE(waitUntil(held));

    // Battery first, so that the switch to always has to take the lock itself instead of keeping
    // one.
    bus_.setOnBattery(true);
    EXPECT_TRUE(waitUntil(released));
    onMain([&] { keeper->setMode(StayReachable::always); });
    EXPECT_TRUE(held());
    onMain([&] { keeper->setMode(StayReachable::off); });
    EXPECT_TRUE(waitUntil(released));
    // Read before the power change: once the count has grown, the keeper has seen it. Without that
    // wait the released check could pass before the news arrived and prove nothing.
    int before = onMain([&] { return changes; });
    bus_.setOnBattery(false);
    EXPECT_TRUE(waitUntil([&] { return onMain([&] { return changes; }) > before; }));
    EXPECT_TRUE(released());  // off never holds, whatever the power source

    onMain([&] { keeper->setMode(StayReachable::always); });
    EXPECT_TRUE(held());
    onMain([&] { keeper.reset(); });
    EXPECT_TRUE(waitUntil([&] { return count(bus_.inhibitors(), reason) == 0; }));
}

// Without a system bus nothing keeps the machine awake: the keeper says so, in the modes that want
// it awake, whatever the power source; on battery "Plugged in" wants nothing and has nothing to say.
TEST(ReachableKeeperWithoutABus, SaysWhyItCannotKeepTheMachineAwake) {
    struct Power final : PowerSourceWatching {
        bool mains = true;
        bool onPowerAdapter() override { return mains; }
        std::unique_ptr<Watch> watch(std::function<void()>) override { return nullptr; }
    } power;
    TempDir dir;
    // Nothing listens at this path in the new directory, so connecting fails. The variable must be
    // set before the assertions object is built.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + dir.file("no-bus")).c_str(), 1);
    {
        DBusPowerAssertions assertions;
        ReachableKeeper keeper(assertions, power);
        struct Case { StayReachable mode; bool mains; bool failed; } cases[] = {
            {StayReachable::onPower, true, true}, {StayReachable::always, true, true},
            {StayReachable::onPower, false, false}, {StayReachable::always, false, true},
            {StayReachable::off, true, false},
        };
        for (const auto& c : cases) {
            power.mains = c.mains;
            // watch() gives no notice of a power change, so each case sets the source first and
            // lets setMode read it. One keeper runs through all the cases, so the failure text
            // must also clear and come back.
            keeper.setMode(c.mode);
            EXPECT_FALSE(keeper.isHeld());
            if (c.failed)
                EXPECT_EQ(keeper.failure().rfind("no system bus (", 0), 0u) << keeper.failure();
            else
                EXPECT_EQ(keeper.failure(), "");
        }
    }
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace
