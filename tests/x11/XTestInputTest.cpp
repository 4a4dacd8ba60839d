// Commands go through the injector and the XTest sink into a real X server; a second client that
// owns a full-screen window and has the keyboard focus reports what arrives.
#include <gtest/gtest.h>

#include <X11/XF86keysym.h>
#include <X11/Xlib.h>
#include <chrono>
// Xlib names an event type ClientMessage; here that name is the device command.
#undef ClientMessage

#include "input/InputInjector.hpp"
#include "kit/MainQueue.hpp"
#include "linux/x11/X11KeymapSource.hpp"
#include "linux/x11/XTestEventSink.hpp"
#include "linux/x11/XkbLayoutWatcher.hpp"
#include "support/TestServers.hpp"
#include "support/WatchingWindow.hpp"

using namespace norvale;

namespace {

constexpr int width = 1280;
constexpr int height = 800;
// What common toolkits take as the longest gap within a double click.
constexpr Time toolkitDoubleClickMs = 400;

class XTestInput : public ::testing::Test {
protected:
    test::XServer server{test::XServer::Kind::xvfb, width, height};
    test::WatchingWindow watcher{server.display(), width, height};
    SerialQueue host{"test.host"};
    AsioMainQueue main;
    std::shared_ptr<ScratchKeycodes> scratch = std::make_shared<ScratchKeycodes>();
    std::shared_ptr<KeyNameMap> keyMap = std::make_shared<KeyNameMap>(std::make_shared<X11KeymapSource>(server.display()));
    std::shared_ptr<XTestEventSink> sink =
        XTestEventSink::make({.display = server.display()}, keyMap, nullptr, &host, scratch);
    std::shared_ptr<InputInjector> injector = InputInjector::make(sink, keyMap, host);
    XkbLayoutWatcher layouts{server.display(), scratch, [this] {
                                 std::weak_ptr<KeyNameMap> weak = keyMap;
                                 main.post([weak] {
                                     if (auto map = weak.lock()) map->reload();
                                 });
                             }};
    const Rect screen{0, 0, width, height};

    void SetUp() override {
        main.runInBackground();
        ASSERT_TRUE(sink->isTrusted());
        ASSERT_TRUE(layouts.isWatching());
        ASSERT_EQ(keyMap->currentTable()->layoutID, "English (US)");
    }
    void TearDown() override { main.stop(); }
    void send(ClientMessage message) {
        host.sync([&] { injector->handle(message, screen); });
    }
};

}  // namespace

TEST_F(XTestInput, PointerAndButtons) {
    send(ClientMessage::Move{0.25, 0.5});
    XEvent motion = watcher.next([](const XEvent& e) { return e.type == MotionNotify && e.xmotion.x_root == 320; });
    EXPECT_EQ(motion.xmotion.y_root, 400);
    EXPECT_EQ(host.sync([&] { return sink->pointerLocation(); }), (Point{320, 400}));

    for (auto [button, number] : {std::pair{MouseButton::left, 1u}, {MouseButton::middle, 2u}, {MouseButton::right, 3u}}) {
        send(ClientMessage::Click{button, 1, std::nullopt, std::nullopt, {}});
        XEvent e = watcher.press(number);
        EXPECT_EQ(e.xbutton.x_root, 320);
        watcher.release(number);
    }

    // A click command of count 2 reaches the toolkit as two quick presses at one place.
    watcher.drain();
    send(ClientMessage::Click{MouseButton::left, 2, 0.5, 0.5, {}});
    XEvent first = watcher.press(1);
    watcher.release(1);
    XEvent second = watcher.press(1);
    watcher.release(1);
    EXPECT_LE(second.xbutton.time - first.xbutton.time, toolkitDoubleClickMs);
    EXPECT_EQ(second.xbutton.x_root, 640);

    // Shift is held for the press and the release and let go afterwards.
    send(ClientMessage::Down{MouseButton::left, {KeyModifier::shift}});
    EXPECT_TRUE(watcher.press(1).xbutton.state & ShiftMask);
    send(ClientMessage::Up{MouseButton::left, {KeyModifier::shift}});
    EXPECT_TRUE(watcher.release(1).xbutton.state & ShiftMask);
    send(ClientMessage::Move{0.5, 0.25});
    EXPECT_FALSE(watcher.next([](const XEvent& e) { return e.type == MotionNotify; }).xmotion.state & ShiftMask);

    // Wheels: 120 points down the vertical axis are three clicks of button 4, 80 left two of 7.
    send(ClientMessage::Scroll{0, 120, std::nullopt});
    for (int i = 0; i < 3; ++i) watcher.press(4);
    send(ClientMessage::Scroll{-80, 0, std::nullopt});
    for (int i = 0; i < 2; ++i) watcher.press(7);

    // A session that goes away mid-drag leaves no button down.
    send(ClientMessage::Down{MouseButton::right, {}});
    watcher.press(3);
    host.sync([&] { injector->releaseAll(); });
    watcher.release(3);
}

TEST_F(XTestInput, KeysTextAndMediaFollowTheLayout) {
    send(ClientMessage::Key{"a", {}});
    EXPECT_EQ(watcher.typed(), "a");
    send(ClientMessage::Key{"!", {}});
    EXPECT_EQ(watcher.typed(), "!");

    const std::string text = "Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC\tok";  // Grüße 日本<tab>ok
    send(ClientMessage::Text{text});
    std::string seen;
    for (const char* expected : {"G", "r", "\xC3\xBC", "\xC3\x9F", "e", " ", "\xE6\x97\xA5", "\xE6\x9C\xAC", "\t", "o", "k"}) {
        std::string got = watcher.typed();
        EXPECT_EQ(got, expected);
        seen += got;
    }
    EXPECT_EQ(seen, text);

    send(ClientMessage::Media{MediaKey::playPause});
    XEvent media = watcher.next([](const XEvent& e) { return e.type == KeyPress; });
    EXPECT_EQ(XLookupKeysym(&media.xkey, 0), KeySym(XF86XK_AudioPlay));

    ASSERT_EQ(server.run({"setxkbmap", "de"}), 0);
    ASSERT_TRUE(test::waitUntil([&] { return keyMap->currentTable()->layoutID == "German"; }))
        << "the key map did not follow the new layout";
    watcher.drain();
    send(ClientMessage::Key{"z", {}});
    EXPECT_EQ(watcher.typed(), "z");
    send(ClientMessage::Key{"@", {}});
    EXPECT_EQ(watcher.typed(), "@");
}
