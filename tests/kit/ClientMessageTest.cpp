/*
 * Checks how client commands are read from JSON, written back as JSON and divided into input and
 * other commands. The first tests are tables of a JSON text and the command it must give, run
 * through expectCases, where nullopt stands for a refused record. Together they fix the main rule
 * of the parser: a required value that is missing or of the wrong kind refuses the record, while
 * an optional one falls back to its default. The later tests encode commands and look at the
 * limits of both directions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "kit/ClientMessage.hpp"

using namespace norvale;
using M = ClientMessage;
using KM = KeyModifier;

namespace {

std::optional<M> parsed(std::string_view text) { return M::parse(view(text)); }

struct Case {
    const char* json;
    std::optional<M> expected;
};

void expectCases(std::initializer_list<Case> cases) {
    for (const auto& c : cases) {
        auto got = parsed(c.json);
        // Presence is compared first and the values only when both sides have one, so a wrong
        // refusal is reported without reading an empty optional. EXPECT instead of ASSERT lets the
        // remaining rows run.
        EXPECT_EQ(got.has_value(), c.expected.has_value()) << c.json;
        if (got && c.expected) {
            EXPECT_TRUE(*got == *c.expected) << c.json << " -> " << toString(got->jsonData());
        }
    }
}

constexpr double inf = std::numeric_limits<double>::infinity();

}  // namespace

TEST(ClientMessage, DefaultsOfEveryCommand) {
    // What a row leaves out shows the default: a bare stream has automatic quality, 30 fps and
    // sizes of 0, a bare click is one left click without a position. clipboard_set without "s"
    // means an empty text. Unknown members such as "extra" are ignored.
    expectCases({
        {R"({"t":"stream"})", M::Stream{std::nullopt, StreamQuality::automatic, 30, 0, 0}},
        {R"({"t":"stream_stop"})", M::StreamStop{}},
        {R"({"t":"extend","w":1024,"h":768})", M::Extend{1024, 768, true, std::nullopt}},
        {R"({"t":"extend_stop"})", M::ExtendStop{}},
        {R"({"t":"audio"})", M::Audio{}},
        {R"({"t":"audio_stop"})", M::AudioStop{}},
        {R"({"t":"ack","seq":5})", M::Ack{5}},
        {R"({"t":"refresh"})", M::Refresh{}},
        {R"({"t":"move","x":0.25,"y":1})", M::Move{0.25, 1}},
        {R"({"t":"moveBy","dx":-3,"dy":4.5})", M::MoveBy{-3, 4.5}},
        {R"({"t":"down"})", M::Down{MouseButton::left, {}}},
        {R"({"t":"up","b":"middle"})", M::Up{MouseButton::middle, {}}},
        {R"({"t":"click"})", M::Click{MouseButton::left, 1, std::nullopt, std::nullopt, {}}},
        {R"({"t":"scroll"})", M::Scroll{0, 0, std::nullopt}},
        {R"({"t":"key","key":"a"})", M::Key{"a", {}}},
        {R"({"t":"text","s":""})", M::Text{""}},
        {R"({"t":"media","k":"volumeUp"})", M::Media{MediaKey::volumeUp}},
        {R"({"t":"action","a":"lockScreen"})", M::Action{HostAction::lockScreen}},
        {R"({"t":"clipboard_set"})", M::ClipboardSet{""}},
        {R"({"t":"clipboard_get"})", M::ClipboardGet{}},
        {R"({"t":"apps_get"})", M::AppsGet{}},
        {R"({"t":"app_activate","pid":12})", M::AppActivate{12}},
        {R"({"t":"app_hide","pid":-5})", M::AppHide{-5}},
        {R"({"t":"app_quit","pid":1})", M::AppQuit{1}},
        {R"({"t":"ping"})", M::Ping{0, 0}},
        {R"({"t":"bye","extra":[1,2]})", M::Bye{}},
    });
}

TEST(ClientMessage, RequiredValuesAndRefusals) {
    // Null counts as missing, and a number in quotes is not converted for a required field. Names
    // must match exactly, so "MissionControl" and "Bye" are refused. The command has to be an
    // object at the top level: an array around it, a bare string, a record cut short and an empty
    // text all give nothing.
    expectCases({
        {R"({"t":"extend","w":1024})", std::nullopt},
        {R"({"t":"ack"})", std::nullopt},
        {R"({"t":"ack","seq":null})", std::nullopt},
        {R"({"t":"move","x":"0.5","y":0})", std::nullopt},
        {R"({"t":"move","x":0.5})", std::nullopt},
        {R"({"t":"moveBy","dy":1})", std::nullopt},
        {R"({"t":"key"})", std::nullopt},
        {R"({"t":"key","key":5})", std::nullopt},
        {R"({"t":"text"})", std::nullopt},
        {R"({"t":"media","k":"eject"})", std::nullopt},
        {R"({"t":"media"})", std::nullopt},
        {R"({"t":"action"})", std::nullopt},
        {R"({"t":"action","a":"MissionControl"})", std::nullopt},
        {R"({"t":"app_quit"})", std::nullopt},
        {R"({"t":"app_hide","pid":"3"})", std::nullopt},
        // What is not a command at all.
        {R"({"t":"Bye"})", std::nullopt},
        {R"({"t":""})", std::nullopt},
        {R"({"t":7})", std::nullopt},
        {R"({"t":null})", std::nullopt},
        {R"({"t":"hello"})", std::nullopt},
        {R"({"s":"x"})", std::nullopt},
        {"{}", std::nullopt},
        {R"([{"t":"bye"}])", std::nullopt},
        {R"("bye")", std::nullopt},
        {R"({"t":"bye")", std::nullopt},
        {"", std::nullopt},
    });
}

// An optional value of the wrong kind does not refuse the record: n as text gives the default 1,
// maxH as text gives 0, and an unknown button, quality, phase or side is treated as if it had been
// left out.
TEST(ClientMessage, LenientNumbers) {
    // A number is cut to a whole one, limited to the signed 64-bit range, and only then clamped or
    // reduced to 32 bits. So 4294967297, which is 2^32 + 1, becomes 1, and 4294967296.5 becomes 0.
    // 2147483648 sets just the sign bit of a signed field and gives its minimum, while -2 in an
    // unsigned field is 2^32 - 2. 1e19 stops at 2^63 - 1, whose low 32 bits are all ones; -1e19
    // stops at -2^63, whose low 32 bits are all zero.
    expectCases({
        // Click counts clamp to 1...3; fractions are cut toward zero; booleans are 1 and 0.
        {R"({"t":"click","b":"right","n":7})", M::Click{MouseButton::right, 3, std::nullopt, std::nullopt, {}}},
        {R"({"t":"click","n":0})", M::Click{MouseButton::left, 1, std::nullopt, std::nullopt, {}}},
        {R"({"t":"click","n":-4})", M::Click{MouseButton::left, 1, std::nullopt, std::nullopt, {}}},
        {R"({"t":"click","n":2.9})", M::Click{MouseButton::left, 2, std::nullopt, std::nullopt, {}}},
        {R"({"t":"click","n":true})", M::Click{MouseButton::left, 1, std::nullopt, std::nullopt, {}}},
        {R"({"t":"click","n":"3"})", M::Click{MouseButton::left, 1, std::nullopt, std::nullopt, {}}},
        {R"({"t":"click","n":1e300})", M::Click{MouseButton::left, 3, std::nullopt, std::nullopt, {}}},
        {R"({"t":"click","n":-1e300})", M::Click{MouseButton::left, 1, std::nullopt, std::nullopt, {}}},
        {R"({"t":"click","b":"Right","x":0.5})", M::Click{MouseButton::left, 1, 0.5, std::nullopt, {}}},
        {R"({"t":"move","x":true,"y":0})", M::Move{1, 0}},
        {R"({"t":"scroll","dx":false,"dy":-2.5,"phase":"momentum"})", M::Scroll{0, -2.5, ScrollPhase::momentum}},
        {R"({"t":"scroll","phase":"begun"})", M::Scroll{0, 0, std::nullopt}},
        // 32-bit fields take the low 32 bits of the 64-bit integer.
        {R"({"t":"stream","display":-1})", M::Stream{4294967295u, StreamQuality::automatic, 30, 0, 0}},
        {R"({"t":"app_quit","pid":4294967297})", M::AppQuit{1}},
        {R"({"t":"app_quit","pid":2147483648})", M::AppQuit{std::numeric_limits<int32_t>::min()}},
        {R"({"t":"app_quit","pid":-1.9})", M::AppQuit{-1}},
        {R"({"t":"ack","seq":4294967296.5})", M::Ack{0}},
        {R"({"t":"ack","seq":-2})", M::Ack{4294967294u}},
        // Beyond the 64-bit range the integer saturates before its low bits are taken.
        {R"({"t":"ack","seq":18446744073709551615})", M::Ack{0xFFFFFFFFu}},
        {R"({"t":"ack","seq":1e19})", M::Ack{0xFFFFFFFFu}},
        {R"({"t":"ack","seq":-1e19})", M::Ack{0}},
        {R"({"t":"ping","id":1e300,"ts":"1"})", M::Ping{std::numeric_limits<int64_t>::max(), 0}},
        {R"({"t":"ping","id":-9223372036854775808,"ts":2.5})", M::Ping{std::numeric_limits<int64_t>::min(), 2.5}},
        {R"({"t":"stream","quality":"ultra","fps":24.9,"maxW":1920,"maxH":"1080","display":3})",
         M::Stream{3u, StreamQuality::automatic, 24, 1920, 0}},
        {R"({"t":"stream","quality":"low"})", M::Stream{std::nullopt, StreamQuality::low, 30, 0, 0}},
        // hiDPI: flags, or a number exactly 1 or 0; anything else keeps true.
        {R"({"t":"extend","w":1024,"h":768,"hiDPI":"no","side":"middle"})", M::Extend{1024, 768, true, std::nullopt}},
        {R"({"t":"extend","w":1024,"h":768,"hiDPI":false,"side":"left"})", M::Extend{1024, 768, false, ExtendSide::left}},
        {R"({"t":"extend","w":1024,"h":768,"hiDPI":0})", M::Extend{1024, 768, false, std::nullopt}},
        {R"({"t":"extend","w":1024,"h":768,"hiDPI":1.0})", M::Extend{1024, 768, true, std::nullopt}},
        {R"({"t":"extend","w":1024,"h":768,"hiDPI":2})", M::Extend{1024, 768, true, std::nullopt}},
        {R"({"t":"extend","w":true,"h":768.8})", M::Extend{1, 768, true, std::nullopt}},
    });
}

TEST(ClientMessage, ModifierLists) {
    // An unknown name is skipped and the others keep their order and duplicates. One element that
    // is not a string empties the whole list: ["cmd",1] gives no modifiers, not cmd alone. Names
    // are case-sensitive, so "CMD" is unknown.
    expectCases({
        {R"({"t":"key","key":"a","mods":["cmd","hyper","cmd"]})", M::Key{"a", {KM::cmd, KM::cmd}}},
        {R"({"t":"key","key":"a","mods":["cmd",1]})", M::Key{"a", {}}},
        {R"({"t":"key","key":"a","mods":"cmd"})", M::Key{"a", {}}},
        {R"({"t":"key","key":"a","mods":["CMD","fn","opt"]})", M::Key{"a", {KM::fn, KM::opt}}},
        {R"({"t":"down","b":"right","mods":["shift","ctrl"]})", M::Down{MouseButton::right, {KM::shift, KM::ctrl}}},
        {R"({"t":"click","mods":["opt",null]})", M::Click{MouseButton::left, 1, std::nullopt, std::nullopt, {}}},
    });
}

TEST(ClientMessage, EncodingRoundTrips) {
    // Optional fields appear both set and unset, and some values sit at the ends of their range,
    // so that losing a field or a bit shows up in the comparison.
    std::vector<M> commands{
        M::Stream{std::nullopt, StreamQuality::high, 60, 2560, 1440},
        M::Stream{7u, StreamQuality::automatic, 30, 0, 0},
        M::StreamStop{},
        M::Extend{1920, 1080, false, ExtendSide::top},
        M::Extend{800, 600, true, std::nullopt},
        M::ExtendStop{}, M::Audio{}, M::AudioStop{}, M::Ack{4294967295u}, M::Refresh{},
        M::Move{0.125, 0.75}, M::MoveBy{-10, 3.5},
        M::Down{MouseButton::right, {KM::cmd}}, M::Up{MouseButton::middle, {}},
        M::Click{MouseButton::left, 2, 0.5, 0.25, {KM::shift, KM::shift}},
        M::Scroll{1.5, -2, ScrollPhase::ended}, M::Scroll{0, 0, std::nullopt},
        M::Key{"return", {KM::ctrl, KM::opt}}, M::Text{"h\xC3\xA9/\"x\""}, M::Media{MediaKey::brightnessDown},
        M::Action{HostAction::sleepDisplay}, M::ClipboardSet{"a/b"}, M::ClipboardGet{}, M::AppsGet{},
        M::AppActivate{std::numeric_limits<int32_t>::min()}, M::AppHide{3}, M::AppQuit{-1},
        M::Ping{-7, 123456.789}, M::Bye{},
    };
    std::set<size_t> covered;
    for (const auto& command : commands) {
        // index() tells which alternative of the payload variant this is. The set reaches the
        // variant's size only if each command appears at least once, so a command added without a
        // row here fails the test.
        covered.insert(command.payload.index());
        Bytes data = command.jsonData();
        auto back = M::parse(data);
        ASSERT_TRUE(back) << toString(data);
        EXPECT_TRUE(*back == command) << toString(data);
    }
    EXPECT_EQ(covered.size(), std::variant_size_v<M::Payload>) << "every command takes part";
    // Compact keys exactly as the parser reads them, optional ones left out.
    EXPECT_EQ(toString(M(M::Stream{}).jsonData()), R"({"fps":30,"maxH":0,"maxW":0,"quality":"auto","t":"stream"})");
    // An empty modifier list is left out, just as a missing display is in the line above.
    EXPECT_EQ(toString(M(M::Down{}).jsonData()), R"({"b":"left","t":"down"})");
    EXPECT_EQ(toString(M(M::ClipboardSet{"a/b"}).jsonData()), R"({"s":"a/b","t":"clipboard_set"})");
    // Half a position is no position.
    auto half = M::parse(M(M::Click{MouseButton::left, 1, 0.5, std::nullopt, {}}).jsonData());
    ASSERT_TRUE(half);
    // The encoder is what drops the lone x, because the parser would keep it, as the click with
    // only "x":0.5 in the table of lenient numbers shows. Such a click therefore does not survive
    // a round trip and is missing from the list above.
    EXPECT_TRUE(*half == M(M::Click{MouseButton::left, 1, std::nullopt, std::nullopt, {}}));
}

TEST(ClientMessage, NonFiniteRealsEncodeAsEmptyObject) {
    // JSON has no form for infinity or NaN, and one such value empties the whole record instead of
    // leaving out its field. The parser refuses "{}" because it has no "t", so the result cannot
    // be taken for another command. The click gives both coordinates, since half a position is not
    // encoded.
    for (const M& command : {M(M::Ping{1, inf}), M(M::Ping{1, std::nan("")}), M(M::Move{-inf, 0}),
                             M(M::Click{MouseButton::left, 1, inf, 0.0, {}})})
        EXPECT_EQ(toString(command.jsonData()), "{}");
}

TEST(ClientMessage, IsInput) {
    for (const M& input : {M(M::Move{}), M(M::MoveBy{}), M(M::Down{}), M(M::Up{}), M(M::Click{}), M(M::Scroll{}),
                           M(M::Key{}), M(M::Text{}), M(M::Media{}), M(M::Action{})})
        EXPECT_TRUE(input.isInput()) << toString(input.jsonData());
    // The two lists together name the 26 commands of the defaults table. Nothing counts them here,
    // so a new command has to be added to one of them by hand. Clipboard and app commands act on
    // the host but are not input.
    for (const M& other : {M(M::Stream{}), M(M::StreamStop{}), M(M::Extend{}), M(M::ExtendStop{}), M(M::Audio{}),
                           M(M::AudioStop{}), M(M::Ack{}), M(M::Refresh{}), M(M::ClipboardSet{}),
                           M(M::ClipboardGet{}), M(M::AppsGet{}), M(M::AppActivate{}), M(M::AppHide{}),
                           M(M::AppQuit{}), M(M::Ping{}), M(M::Bye{})})
        EXPECT_FALSE(other.isInput()) << toString(other.jsonData());
}

TEST(ClientMessage, DeeplyNestedRecordIsNoCommand) {
    auto nested = [](size_t depth) {
        // The outer object is the first level, so depth - 1 arrays go inside it: nested(64) has 63
        // opening brackets. The arrays sit in a member that bye ignores, which leaves the depth as
        // the only reason to refuse.
        return R"({"t":"bye","x":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
    };
    // 64 levels are the deepest record that still parses, and one more is refused.
    EXPECT_TRUE(parsed(nested(64)));
    EXPECT_FALSE(parsed(nested(65)));
    // Far beyond the limit the answer must still be a plain refusal. A parser that followed every
    // level by recursion could run out of stack here.
    EXPECT_FALSE(parsed(nested(200000)));
}
