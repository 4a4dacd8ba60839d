// One holder per state folder; the one turned away learns who holds it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <variant>

#include "support/TestServers.hpp"
#include "trust/StateFolderLock.hpp"

using namespace norvale;

namespace {

TEST(StateFolderLock, OneHolderAtATimeAndTheOthersLearnItsProcess) {
    test::TempDir dir;
    // Neither level exists yet, so acquire() has to make both before it can lock.
    const std::filesystem::path folder = dir.file("state/nested");
    {
        auto first = StateFolderLock::acquire(folder);
        ASSERT_TRUE(std::holds_alternative<StateFolderLock>(first)) << "made the folder and took it";
        EXPECT_EQ(StateFolderLock::recordedHolder(folder), ::getpid());

        // The same process is turned away too, so the lock belongs to the object that holds it and
        // not to the process as a whole.
        auto second = StateFolderLock::acquire(folder);
        ASSERT_TRUE(std::holds_alternative<StateFolderLock::Held>(second));
        const auto& held = std::get<StateFolderLock::Held>(second);
        EXPECT_EQ(held.holder, ::getpid());
        EXPECT_EQ(held.message(), "another host (process " + std::to_string(::getpid()) +
                                      ") is already using the state folder " + folder.string());
    }
    // Let go with its holder: the next one gets it, though the file (and the old number) stayed.
    auto again = StateFolderLock::acquire(folder);
    // The recorded number is this live process, so a number left in the file must not by itself
    // count as a holder.
    EXPECT_TRUE(std::holds_alternative<StateFolderLock>(again));
}

TEST(StateFolderLock, AFolderThatCannotBeMadeIsAFailureNamingIt) {
    test::TempDir dir;
    // A plain file where a parent folder is needed stops folder creation for root as well, which
    // taking away permissions would not.
    std::ofstream(dir.file("plain-file")) << "x";
    const std::filesystem::path folder = dir.file("plain-file/state");
    auto result = StateFolderLock::acquire(folder);
    ASSERT_TRUE(std::holds_alternative<StateFolderLock::Failed>(result));
    // rfind from position 0 tests only the beginning; the reason after the colon is left open.
    EXPECT_EQ(std::get<StateFolderLock::Failed>(result).message().rfind("cannot lock the state folder " + folder.string() + ": ", 0), 0u);
    EXPECT_FALSE(StateFolderLock::recordedHolder(folder));
}

}  // namespace
