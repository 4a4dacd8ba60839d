// The alert sound through libcanberra into a private PulseAudio server with a null sink.
#include <gtest/gtest.h>

#include <canberra.h>

#include "linux/canberra/CanberraSoundPlayer.hpp"
#include "support/TestServers.hpp"

using namespace norvale;
using namespace norvale::test;

TEST(CanberraSoundPlayer, PlaysAThemeSoundAndIgnoresAMissingOne) {
    PulseServer pulse;
    // Comes before the player is created, so that its connection goes to the private server.
    pulse.exportEnvironment();
    // pactl prints one line for each stream being played, so any output means a sound has arrived.
    // A successful result from play shows only that the request was accepted.
    auto playing = [&] {
        std::string out;
        runCommand({"pactl", "list", "short", "sink-inputs"}, &out, pulse.environment());
        return !out.empty();
    };
    CanberraSoundPlayer player;
    player.play("message-new-instant");
    EXPECT_EQ(player.lastResult(), CA_SUCCESS) << ca_strerror(player.lastResult());
    EXPECT_TRUE(waitUntil(playing)) << "no stream reached the sound server";

    player.play("no-such-sound-in-any-theme");
    EXPECT_NE(player.lastResult(), CA_SUCCESS);
}
