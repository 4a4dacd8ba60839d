// The host server on the desktop's own services: a device signed in over loopback sees the X
// screen, moves and clicks and types on it, and hears the sound server.
#include <gtest/gtest.h>
// After gtest: Xlib defines None as a macro.
#include "support/WatchingWindow.hpp"
// Xlib names an event type ClientMessage; here that name is the device command.
#undef ClientMessage

#include <algorithm>
#include <cstdlib>

#include "app/LinuxHostPlatform.hpp"
#include "capture/PlaceholderSource.hpp"
#include "linux/pulse/ScreenCaptureAudioSource.hpp"
#include "linux/x11/RandRDisplayProvider.hpp"
#include "linux/x11/ScreenCapturePreflight.hpp"
#include "linux/x11/ScreenCaptureSource.hpp"
#include "support/HostFixture.hpp"
#include "support/HostProcess.hpp"
#include "support/TestServers.hpp"

using namespace norvale;
using Kind = NorvaleConnection::Event::Kind;

namespace {

constexpr int width = 1280;
constexpr int height = 800;

}  // namespace

TEST(HostServerDesktop, DeviceSeesControlsAndHearsTheDesktop) {
    test::XServer x(test::XServer::Kind::xvfb, width, height);
    test::PulseServer pulse;
    pulse.exportEnvironment();
    ::setenv("DISPLAY", x.display().c_str(), 1);
    // A red window over the whole screen, with the focus: what the stream shows and where input lands.
    test::WatchingWindow window(x.display(), width, height, 0xFF0000);

    // The server's collaborators as the application wires them on this desktop.
    test::HostFixture host;
    auto randr = std::make_shared<RandRDisplayProvider>();
    host.deps.displays = std::make_shared<DisplayManager>([randr] { return randr->query(); });
    auto main = host.deps.displays->main();
    ASSERT_TRUE(main);
    host.deps.captureAllowed = [] { return ScreenCapturePreflight::check(); };
    host.deps.makeFrameSource = [](bool allowed, const DisplayDescriptor&) -> std::shared_ptr<FrameSource> {
        if (allowed) return std::make_shared<ScreenCaptureSource>();
        return std::make_shared<PlaceholderSource>();
    };
    host.deps.makeAudioSource = [] { return std::make_shared<ScreenCaptureAudioSource>(); };
    auto input = LinuxHostPlatform().makeInput(host.deps.config, main->bounds.center(), host.queue, host.main);
    host.deps.input = InputHandler::make(input.injector, input.sink);
    host.deps.pointerLocation = [input]() -> std::optional<Point> { return input.pointerLocation(); };
    host.start();

    Bytes token = host.trustDevice("desk");
    auto device = host.signedInByToken("desk", token);
    auto state = device->expect<HostState>("state");
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->input);
    EXPECT_TRUE(state->capture);
    EXPECT_EQ(state->canAudio, true);
    ASSERT_EQ(state->displays.size(), 1u);
    EXPECT_EQ(state->display, main->id);

    // The screen, a quarter of its size: the red window fills the frame.
    device->send(R"({"t":"stream","quality":"low","fps":30,"maxW":320})");
    auto frame = device->events->next(Kind::video);
    ASSERT_EQ(frame.kind, Kind::video);
    EXPECT_EQ(frame.videoHeader.displayID, main->id);
    EXPECT_EQ(frame.videoHeader.codec, VideoHeader::jpeg);
    auto picture = test::decodeJPEG(frame.bytes);
    ASSERT_TRUE(picture) << "the frame is not a JPEG";
    EXPECT_EQ((std::pair{picture->width, picture->height}), (std::pair{320, 200}));
    const auto colour = picture->mean();
    EXPECT_GT(colour.r, 200);
    EXPECT_LT(colour.g, 50);
    EXPECT_LT(colour.b, 50);
    device->send(R"({"t":"stream_stop"})");

    // Pointer, button and text reach the other X client.
    window.drain();
    device->send(R"({"t":"move","x":0.25,"y":0.5})");
    XEvent motion = window.next([](const XEvent& e) { return e.type == MotionNotify && e.xmotion.x_root == 320; });
    EXPECT_EQ(motion.xmotion.y_root, 400);
    EXPECT_EQ(window.pointer(), (std::pair{320, 400}));
    device->send(R"({"t":"click","b":"right"})");
    EXPECT_EQ(window.press(3).xbutton.x_root, 320);
    window.release(3);
    device->send(R"({"t":"text","s":"hi"})");
    EXPECT_EQ(window.typed(), "h");
    EXPECT_EQ(window.typed(), "i");

    // A tone on the sound server arrives as numbered stereo PCM records.
    auto tone = pulse.playSine(440, 30);
    device->send(R"({"t":"audio"})");
    for (uint32_t seq = 0; seq < 10; ++seq) {
        auto sound = device->events->next(Kind::audio);
        ASSERT_EQ(sound.kind, Kind::audio);
        EXPECT_EQ(sound.audioHeader.seq, seq);
        EXPECT_EQ(sound.audioHeader.sampleRate, 48000u);
        EXPECT_EQ(sound.audioHeader.channels, 2);
        EXPECT_EQ(sound.audioHeader.codec, AudioHeader::pcm16);
        EXPECT_EQ(sound.bytes.size(), size_t(sound.audioHeader.frames) * 4);
        EXPECT_TRUE(std::any_of(sound.bytes.begin(), sound.bytes.end(), [](uint8_t b) { return b != 0; }));
    }
    device->send(R"({"t":"audio_stop"})");
    EXPECT_TRUE(test::waitUntil([&] { return !host.queue.sync([&] { return host.server->audioRunning(); }); }))
        << "the sound capture still runs with nobody listening";
}
