// The entry of every test program: the tests run outside whatever desktop session started them, so
// a test on a developer's desktop sees what it sees on a bare machine.
#include <gtest/gtest.h>

#include "support/TestServers.hpp"

int main(int argc, char** argv) {
    norvale::test::leaveDesktopSession();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
