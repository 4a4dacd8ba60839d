/*
 * Feeds client messages to an InputInjector on its serial queue and compares the synthetic events
 * that arrive in a RecordingSink, in exact order. The fixture supplies the clock, the layout and
 * the pointer's starting place. Within a test the pointer, click count, held buttons and open
 * gesture carry over from one message to the next, and fresh() cuts the recorded list into steps.
 * A table test beside these checks how ActionChords reads its setting and what it logs.
 */
#include <gtest/gtest.h>

#include "input/InputInjector.hpp"
#include "input/RecordingSink.hpp"
#include "input/XkbKeyboardLayout.hpp"
#include "support/CapturedLog.hpp"
#include "support/TestServers.hpp"

using namespace norvale;
using Kind = SynthEvent::MouseKind;
using Phase = SynthEvent::ScrollPhaseValue;
using Momentum = SynthEvent::MomentumPhaseValue;

namespace {

// A fixed us layout, so the key codes expected below do not depend on the machine's own keyboard.
struct UsSource : KeyboardLayoutSource {
    std::shared_ptr<const KeyboardLayoutTranslating> currentLayout() override { return XkbKeyboardLayout::fromNames("us"); }
};

class InjectorTest : public ::testing::Test {
protected:
    SerialQueue queue{"test.host"};
    // The injector's clock in seconds. It stands still unless a test moves it.
    double now = 100;
    // The pointer starts at (500, 500), so the first move to (1919, 1079) reports a delta of
    // (1419, 579).
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>(std::nullopt, Point{500, 500}, true);
    std::shared_ptr<InputInjector> injector =
        InputInjector::make(sink, std::make_shared<KeyNameMap>(std::make_shared<UsSource>()), queue, [this] { return now; });
    const Rect display{0, 0, 1920, 1080};
    size_t seen = 0;

    void send(ClientMessage message, Rect bounds = {0, 0, 1920, 1080}) {
        // sync returns once handle has run, so what it posts directly is recorded before the test
        // goes on. The end of momentum comes later and needs waiting for.
        queue.sync([&] { injector->handle(message, bounds); });
    }
    // The events posted since the last call.
    std::vector<SynthEvent> fresh() {
        // seen is an index into the sink's list, so it holds only while the sink has not reached
        // its capacity and dropped its oldest events.
        auto all = sink->recorded();
        std::vector<SynthEvent> result(all.begin() + static_cast<long>(seen), all.end());
        seen = all.size();
        return result;
    }
    static SynthEvent mouse(Kind kind, Point at, MouseButton button, int64_t state, uint64_t flags = 0, Vector d = {}) {
        return SynthEvent::Mouse{kind, at, button, state, flags, d};
    }
};

}  // namespace

TEST_F(InjectorTest, MovesPressesAndDragsWithCounts) {
    send(ClientMessage::Move{1.0, 1.0});
    EXPECT_EQ(fresh(), std::vector<SynthEvent>{mouse(Kind::moved, {1919, 1079}, MouseButton::left, 0, 0, {1419, 579})});
    send(ClientMessage::Move{0.5, 0.5});
    fresh();
    // Double click by two down/up pairs 0.3 s apart.
    send(ClientMessage::Down{MouseButton::left, {KeyModifier::shift}});
    // An up without modifiers repeats those of its down, here shift. An up that names its own,
    // like the one with cmd below, uses those instead.
    send(ClientMessage::Up{MouseButton::left, {}});
    now += 0.3;
    send(ClientMessage::Down{MouseButton::left, {}});
    // Dragging carries the held count and the held modifiers.
    send(ClientMessage::MoveBy{3, 0});
    send(ClientMessage::Up{MouseButton::left, {KeyModifier::cmd}});
    const uint64_t shift = modflag::shift;
    EXPECT_EQ(fresh(), (std::vector<SynthEvent>{
                           mouse(Kind::leftDown, {960, 540}, MouseButton::left, 1, shift),
                           mouse(Kind::leftUp, {960, 540}, MouseButton::left, 1, shift),
                           mouse(Kind::leftDown, {960, 540}, MouseButton::left, 2),
                           mouse(Kind::leftDragged, {963, 540}, MouseButton::left, 2, 0, {3, 0}),
                           mouse(Kind::leftUp, {963, 540}, MouseButton::left, 2, modflag::command),
                       }));
    // An up of a button that is not held; a click resets counting and clamps its count.
    send(ClientMessage::Up{MouseButton::middle, {KeyModifier::opt}});
    // The count 7 is cut to 3. The position (0, 0) is the display's corner, so a move of (-963,
    // -540) from the pointer's last place comes before the press.
    send(ClientMessage::Click{MouseButton::right, 7, 0.0, 0.0, {}});
    EXPECT_EQ(fresh(), (std::vector<SynthEvent>{
                           mouse(Kind::otherUp, {963, 540}, MouseButton::middle, 1, modflag::option),
                           mouse(Kind::moved, {0, 0}, MouseButton::left, 0, 0, {-963, -540}),
                           mouse(Kind::rightDown, {0, 0}, MouseButton::right, 3),
                           mouse(Kind::rightUp, {0, 0}, MouseButton::right, 3),
                       }));
    // A count of 0 is raised to 1. With x missing there is no position, so no move is posted and
    // the click lands where the pointer is.
    send(ClientMessage::Click{MouseButton::left, 0, std::nullopt, 0.5, {}});
    EXPECT_EQ(fresh(), (std::vector<SynthEvent>{mouse(Kind::leftDown, {0, 0}, MouseButton::left, 1),
                                               mouse(Kind::leftUp, {0, 0}, MouseButton::left, 1)}));
}

TEST_F(InjectorTest, MoveByStartsFromTheDisplayCentreWhenThePointerIsElsewhere) {
    const Rect second{1920, 0, 1280, 800};
    // The pointer at (500, 500) is outside this display, so the step starts from the centre (2560,
    // 400) and ends at (2570, 400). The delta is still measured from the real pointer: 2570 - 500
    // and 400 - 500.
    send(ClientMessage::MoveBy{10, 0}, second);
    EXPECT_EQ(fresh(), std::vector<SynthEvent>{mouse(Kind::moved, {2570, 400}, MouseButton::left, 0, 0, {2070, -100})});
    // A step that is not a number counts as zero, and the huge one stops at the last row, 799,
    // which leaves a delta of 399.
    send(ClientMessage::MoveBy{std::nan(""), 1e9}, second);
    EXPECT_EQ(fresh(), std::vector<SynthEvent>{mouse(Kind::moved, {2570, 799}, MouseButton::left, 0, 0, {0, 399})});
}

TEST_F(InjectorTest, KeysTextMediaAndActions) {
    // On us "!" is shift and the 1 key, so shift joins the requested ctrl. "ab" names no key and
    // posts nothing. The tab splits the text and becomes a press and release of key 48.
    send(ClientMessage::Key{"!", {KeyModifier::ctrl}});
    send(ClientMessage::Key{"ab", {}});
    send(ClientMessage::Text{"a\tb"});
    send(ClientMessage::Media{MediaKey::mute});
    const uint64_t flags = modflag::control | modflag::shift;
    EXPECT_EQ(fresh(), (std::vector<SynthEvent>{
                           SynthEvent::Key{18, true, flags},      SynthEvent::Key{18, false, flags},
                           SynthEvent::Unicode{"a", 0},           SynthEvent::Key{48, true, 0},
                           SynthEvent::Key{48, false, 0},         SynthEvent::Unicode{"b", 0},
                           SynthEvent::SystemDefined{7, true},    SynthEvent::SystemDefined{7, false},
                       }));

    // Letter case and spaces around "+" do not matter for these modifier names, and an empty text
    // unbinds the action. Actions the setting leaves out keep their default chords.
    ActionChords chords = ActionChords::from(nlohmann::json{{"launchpad", "Ctrl + Alt+F1"}, {"spotlight", ""}});
    queue.sync([&] { injector->setActionChords(chords); });
    send(ClientMessage::Action{HostAction::launchpad});
    send(ClientMessage::Action{HostAction::spotlight});  // unbound: logged, nothing posted
    send(ClientMessage::Action{HostAction::missionControl});
    send(ClientMessage::Action{HostAction::screenshot});
    send(ClientMessage::Action{HostAction::sleepDisplay});
    using C = SynthEvent::Command;
    EXPECT_EQ(fresh(), (std::vector<SynthEvent>{
                           C{SynthEvent::KeyChord{{"Control_L", "Alt_L", "F1"}}},
                           C{SynthEvent::KeyChord{{"Super_L"}}},
                           C{SynthEvent::KeyChord{{"Print"}}},
                           C{SynthEvent::SleepDisplay{}},
                       }));
}

// A setting the host cannot use is named in one warning and leaves that action's default in place.
TEST(ActionChordsSetting, WarnsOnceAboutEachNameOrChordItCannotUse) {
    const struct {
        nlohmann::json setting;
        std::string warning;  // empty: no warning
        // Super_L with A is the default and shows that the setting was not applied; an empty list
        // is an action unbound by a blank text.
        std::vector<std::string> launchpadKeys;
    } cases[] = {
        {{{"launchpad", "ctrl+alt+F1"}}, "", {"Control_L", "Alt_L", "F1"}},
        {{{"launchpad", " "}}, "", {}},
        {{{"launchPad", "F1"}},
         "actionChords: \"launchPad\" is not an action that takes a chord (missionControl, appExpose, launchpad, "
         "spotlight, notificationCenter); it is ignored",
         {"Super_L", "A"}},
        {{{"screenshot", "F1"}}, "\"screenshot\" is not an action that takes a chord", {"Super_L", "A"}},
        {{{"launchpad", "Ctrl+Blah"}},
         "actionChords: the chord \"Ctrl+Blah\" for launchpad does not parse (\"Blah\" is not a key name); it stays "
         "\"Super+A\"",
         {"Super_L", "A"}},
        {{{"launchpad", "Ctrl++"}}, "for launchpad does not parse (a key name is missing around a \"+\")",
         {"Super_L", "A"}},
        {{{"launchpad", 5}}, "actionChords: the chord for launchpad is not a text; it stays \"Super+A\"",
         {"Super_L", "A"}},
        {nlohmann::json::array({"F1"}), "actionChords: the setting is not an object", {"Super_L", "A"}},
    };
    for (const auto& c : cases) {
        test::CapturedLog log;
        auto chords = ActionChords::from(c.setting);
        EXPECT_EQ(chords.keys(HostAction::launchpad), c.launchpadKeys) << c.setting.dump();
        // No case gives missionControl a chord, so its default has to survive even a setting that
        // is not an object.
        EXPECT_EQ(chords.keys(HostAction::missionControl), std::vector<std::string>{"Super_L"});
        if (c.warning.empty()) {
            EXPECT_EQ(log.text, "") << c.setting.dump();
        } else {
            EXPECT_NE(log.text.find(c.warning), std::string::npos) << log.text;
            EXPECT_EQ(std::count(log.text.begin(), log.text.end(), '\n'), 1) << log.text;
        }
    }
}

TEST_F(InjectorTest, MomentumEndsAfterTheLastMomentumScroll) {
    // 0.4 makes no whole step, yet it opens a gesture and posts a change of zero. The first
    // momentum scroll closes that gesture before it begins its own phase.
    send(ClientMessage::Scroll{0, 0.4, ScrollPhase::changed});
    send(ClientMessage::Scroll{0, 5, ScrollPhase::momentum});
    send(ClientMessage::Scroll{0, 5, ScrollPhase::momentum});
    const SynthEvent end = SynthEvent::Scroll{0, 0, Phase::none, Momentum::end, 0};
    // No message causes the end event. The injector posts it by itself some time after the last
    // momentum scroll, so the test polls for it.
    ASSERT_TRUE(test::waitUntil([&] { return sink->recorded().back() == end; }));
    EXPECT_EQ(fresh(), (std::vector<SynthEvent>{
                           SynthEvent::Scroll{0, 0, Phase::began, Momentum::none, 0},
                           SynthEvent::Scroll{0, 0, Phase::changed, Momentum::none, 0},
                           SynthEvent::Scroll{0, 0, Phase::ended, Momentum::none, 0},
                           SynthEvent::Scroll{5, 0, Phase::none, Momentum::begin, 0},
                           SynthEvent::Scroll{5, 0, Phase::none, Momentum::continuePhase, 0},
                           end,
                       }));
}

TEST_F(InjectorTest, ReleaseAllLiftsHeldButtonsAndEndsTheGesture) {
    queue.sync([&] { injector->releaseAll(); });
    EXPECT_TRUE(fresh().empty());
    send(ClientMessage::Down{MouseButton::left, {KeyModifier::shift}});
    send(ClientMessage::Down{MouseButton::right, {}});
    send(ClientMessage::Scroll{0, 2, ScrollPhase::began});
    fresh();
    queue.sync([&] { injector->releaseAll(); });
    // Each button goes up at the pointer with the modifiers of its own down: shift for left, none
    // for right.
    EXPECT_EQ(fresh(), (std::vector<SynthEvent>{
                           mouse(Kind::leftUp, {500, 500}, MouseButton::left, 1, modflag::shift),
                           mouse(Kind::rightUp, {500, 500}, MouseButton::right, 1),
                           SynthEvent::Scroll{0, 0, Phase::ended, Momentum::none, 0},
                       }));
    EXPECT_FALSE(injector->isHeld(MouseButton::left));
    queue.sync([&] { injector->releaseAll(); });
    EXPECT_TRUE(fresh().empty());
}
