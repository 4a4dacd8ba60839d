/*
 * Runs HostRuntime::withStoredPort over a table: a stored port from 1024 to 65535 is taken only
 * where the configured port is 47800 and no state directory is set.
 */
#include "app/HostRuntime.hpp"

#include <gtest/gtest.h>

using namespace norvale;

TEST(HostRuntime, StoredPreferredPortReplacesOnlyTheDefaultPortOfTheUsersOwnState) {
    struct Case {
        std::uint16_t configured;
        bool isolated;
        // Signed and wide, so that 65536 and -1 stay what they are; as 16-bit ports they would
        // wrap to 0 and 65535.
        std::int64_t stored;
        std::uint16_t expected;
    };
    const Case cases[] = {
        {47800, false, 50000, 50000}, {47800, false, 1024, 1024},   {47800, false, 65535, 65535},
        {47800, false, 1023, 47800},  {47800, false, 65536, 47800}, {47800, false, -1, 47800},
        {47800, true, 50000, 47800},  {47900, false, 50000, 47900}, {0, false, 50000, 0},
    };
    for (const auto& c : cases) {
        AppConfig config;
        config.port = c.configured;
        if (c.isolated) config.stateDirectory = "/tmp/state";
        EXPECT_EQ(HostRuntime::withStoredPort(config, c.stored).port, c.expected)
            << c.configured << (c.isolated ? " isolated " : " ") << c.stored;
    }
}
