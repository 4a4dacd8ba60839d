// The norvale executable as a child process on a real X server and sound server, with the desktop
// input sink and the screen and sound sources; a second X client sees what the device does.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
// Xlib names an event type ClientMessage; here that name is the device command.
#undef ClientMessage

#include <csignal>

#include "kit/ClientMessage.hpp"
#include "support/HostProcess.hpp"
#include "support/WatchingWindow.hpp"

using namespace norvale;

namespace {

constexpr int width = 1280;
constexpr int height = 800;
// What the watching window fills the screen with, so that the stream shows it.
constexpr uint32_t screenColour = 0x2080E0;

}  // namespace

TEST(HostProcessX11, StreamsTheScreenAndSoundTakesInputAndSaysGoodbyeOnSigterm) {
    test::XServer x(test::XServer::Kind::xvfb, width, height);
    test::PulseServer pulse;
    test::WatchingWindow watcher(x.display(), width, height, screenColour);
    auto sound = pulse.playSine(440, 600);

    // On a display the host is the desktop application: a tray keeps its main window from opening
    // at launch and --no-ui its onboarding, so that nothing of its own covers the watching window.
    test::ChildProcess tray({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"},
                            {{"DISPLAY", x.display()}});
    ASSERT_TRUE(test::waitUntil([&] { return x.run({"xdotool", "search", "--name", "^panel$"}) == 0; }))
        << "trayer did not start";
    test::HostProcess host;
    for (const auto& [key, value] : pulse.environment()) host.environment[key] = value;
    host.environment["DISPLAY"] = x.display();
    auto process = host.startLogged({"--no-ui"});

    SerialQueue client("test.client");
    auto phone = host.pairedDevice(client);
    ASSERT_TRUE(phone);
    auto state = phone->expect<HostState>("state");
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->capture) << "the test display can be read";

    // A still screen gives one frame; the next comes with a change.
    for (const auto& frame : test::receiveFrames(*phone, 1)) {
        EXPECT_EQ(frame.width * height, frame.height * width) << frame.width << "x" << frame.height;
        EXPECT_TRUE(test::near(frame.at(4, 4), screenColour)) << std::hex << frame.at(4, 4);
    }
    auto packets = test::receiveAudio(*phone, 5);
    ASSERT_EQ(packets.size(), 5u) << host.logText();
    for (const auto& packet : packets) {
        EXPECT_EQ(packet.bytes.size(), packet.audioHeader.pcmByteCount());
        EXPECT_EQ(packet.audioHeader.channels, 2);
    }
    // The sine reaches the device, not only silence.
    bool heard = false;
    for (int i = 0; i < 200 && !heard; ++i) {
        auto e = phone->events->next(test::Device::Kind::audio, test::HostProcess::patience);
        ASSERT_EQ(e.kind, test::Device::Kind::audio);
        heard = std::count(e.bytes.begin(), e.bytes.end(), 0) < long(e.bytes.size()) / 2;
    }
    EXPECT_TRUE(heard);

    watcher.drain();
    phone->sendMessage(ClientMessage(ClientMessage::Move{0.25, 0.5}));
    watcher.next([](const XEvent& e) { return e.type == MotionNotify && e.xmotion.x_root == 320; });
    EXPECT_EQ(watcher.pointer(), (std::pair{320, 400}));
    phone->sendMessage(ClientMessage(ClientMessage::Click{MouseButton::left, 1, std::nullopt, std::nullopt, {}}));
    EXPECT_EQ(watcher.press(1).xbutton.x_root, 320);
    watcher.release(1);
    phone->sendMessage(ClientMessage(ClientMessage::Text{"Hi!"}));
    std::string typed;
    for (int i = 0; i < 3; ++i) typed += watcher.typed();
    EXPECT_EQ(typed, "Hi!");

    ::kill(process.pid(), SIGTERM);
    auto bye = phone->expect<Bye>("bye");
    ASSERT_TRUE(bye) << host.logText();
    EXPECT_EQ(bye->reason, "host_quit");
    EXPECT_EQ(process.waitExit(test::HostProcess::patience), 0) << host.logText();
}
