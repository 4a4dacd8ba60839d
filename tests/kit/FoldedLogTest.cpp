/*
 * Checks that the first message of a kind is logged at once, while its repeats are only counted
 * and reported later in a single line.
 */
#include "kit/FoldedLog.hpp"

#include <gtest/gtest.h>

#include "support/CapturedLog.hpp"
#include "support/TestServers.hpp"

using namespace norvale;

namespace {

TEST(FoldedLog, RepeatsAreCountedIntoOneLineASecond) {
    test::CapturedLog log;
    SerialQueue queue("test.fold");
    FoldedLog folded("server", queue);
    // The lock is needed because the queue writes to the log while the test reads it.
    auto text = [&] {
        std::lock_guard l(log.m);
        return log.text;
    };
    queue.sync([&] {
        for (int i = 0; i < 1000; ++i)
            folded.note(LogLevel::notice, "hello 192.0.2.9", "session " + std::to_string(i) + ": refused",
                        "handshakes refused from 192.0.2.9");
        folded.note(LogLevel::notice, "hello 192.0.2.1", "session 1000: refused", "handshakes refused from 192.0.2.1");
    });
    EXPECT_EQ(text(), "session 0: refused\nsession 1000: refused\n");

    // One of the 1000 notes was written in full, which leaves 999 for the summary. It arrives
    // later, hence the wait.
    ASSERT_TRUE(test::waitUntil(
        [&] { return text().find("999 more handshakes refused from 192.0.2.9 in the last second") != std::string::npos; }));
    // A kind without repeats writes no summary; every line so far is one of the three above.
    queue.sync([] {});
    EXPECT_EQ(log.count("\n"), 3u);
}

}  // namespace
