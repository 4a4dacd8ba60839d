/*
 * Pins down how message records become JSON text and come back: what is written or left out, which
 * numbers and tags are accepted, how deep nesting may go, and which texts and figures belong to
 * the wire enumerations. Most tests push a record through NorvaleJSON::encode or a literal through
 * tryDecode, by way of two short helpers, and a refused input shows up as an empty optional. The
 * log sink is shared state, so the one test that reads it swaps in a capturing sink for the length
 * of a scope.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <tuple>

#include "kit/Log.hpp"
#include "kit/Messages.hpp"
#include "kit/NorvaleJSON.hpp"
#include "kit/StreamQuality.hpp"
#include "kit/WireEnums.hpp"

using namespace norvale;
using nlohmann::json;

namespace {

std::string encoded(const auto& record) { return toString(NorvaleJSON::encode(record)); }

// An empty optional means the text was refused. Tests that dereference the result at once rely on
// the text being accepted.
template <typename T> std::optional<T> decoded(std::string_view text) {
    return NorvaleJSON::tryDecode<T>(view(text));
}

// The installed sink holds a pointer to this object, so it must stay where it is for its whole
// life; the mutex member already rules out copying and moving.
struct CapturedLog {
    CapturedLog() {
        // Keeps error messages only, copied into owned strings because a string_view does not keep
        // its text alive.
        setLogSink([this](LogLevel level, std::string_view, std::string_view message) {
            std::lock_guard lock(mutex);
            if (level == LogLevel::error) errors.emplace_back(message);
        });
    }
    // Takes the sink away before the members are destroyed, since a later log call would otherwise
    // write through a dangling pointer.
    ~CapturedLog() { setLogSink(nullptr); }
    std::mutex mutex;
    std::vector<std::string> errors;
};

// One display leaves the two trailing optionals empty and the other sets them, so a round trip
// covers both forms. The extended field refers to the second display by its id, 7.
HostState sampleState() {
    HostState s;
    s.displays = {DisplayInfo::make(1, "Built-in", 1512, 982, 2, true, std::nullopt, std::nullopt),
                  DisplayInfo::make(7, "Extended", 1024, 768, 1, false, true, ExtendSide::left)};
    s.display = 1;
    s.input = true;
    s.capture = true;
    s.keepAwake = false;
    s.canExtend = true;
    s.extended = 7;
    s.canAudio = false;
    return s;
}

}  // namespace

TEST(NorvaleJSON, EveryRecordSurvivesARoundTrip) {
    Bytes key(65, 4), nonce(32, 9), commit(32, 1);
    // Several types appear twice, with and without their optional fields. Some numbers sit on an
    // edge: 4294967295 is the largest unsigned 32-bit value, and the ping id 9007199254740993 is
    // 2^53 + 1, which would come back as 9007199254740992 if it passed through a double.
    auto records = std::make_tuple(
        ClientHello::make("dev-1", "Phone", "iOS", "iPhone15,2", "1.2", key, nonce, commit, 1),
        ClientHello::make("dev-1", "Phone", "iOS", "iPhone15,2", "1.2", key, nonce, std::nullopt, 1),
        ServerHello::make("host-1", "Desk", "PC", "Linux 6.1", "0.1", key, nonce, 2, 1),
        ErrorMessage{.code = "version", .msg = "m"},
        AuthRequest::make(AuthMethod::code, std::nullopt, Bytes(32, 3)),
        AuthOK::make(Bytes(32, 5), Bytes(32, 6)), AuthWait{}, AuthFail::make(AuthFailReason::bad_proof, "no"),
        sampleState(), Pong{.id = -3, .ts = 12.25}, CursorPosition{.x = 0.5, .y = 0.25},
        AppsList{.list = {AppInfo{.pid = 42, .name = "Files", .bundle = "org.files", .active = true},
                          AppInfo{.pid = -1, .name = "x", .hidden = true, .icon = "aWNvbg=="}}},
        ClipboardContent{.s = "a/b"}, ClipboardContent{}, Notice{.level = "warn", .code = "audio_off", .msg = "m"},
        Bye{.reason = "idle"}, Bye{},
        StreamRequest{.display = 4294967295u, .quality = StreamQuality::low, .fps = 30, .maxW = 1280, .maxH = 0},
        StreamRequest{.quality = StreamQuality::automatic, .fps = 60}, Ack{.seq = 4294967295u},
        Ping{.id = 9007199254740993, .ts = 1.5});
    // The comma fold calls one lambda per record, in tuple order. ASSERT_TRUE returns from that
    // inner lambda alone, so a record that fails to decode does not stop the ones behind it from
    // being checked.
    std::apply(
        [](const auto&... record) {
            (
                [&] {
                    using T = std::decay_t<decltype(record)>;
                    auto bytes = NorvaleJSON::encode(record);
                    auto back = NorvaleJSON::tryDecode<T>(bytes);
                    ASSERT_TRUE(back) << toString(bytes);
                    EXPECT_EQ(*back, record) << toString(bytes);
                }(),
                ...);
        },
        records);
}

TEST(NorvaleJSON, EncodingIsCompactWithPlainSlashesAndOptionalKeysLeftOut) {
    // Comparing the whole text also fixes the key order, "s" ahead of "t", and the absence of
    // blanks.
    EXPECT_EQ(encoded(ClipboardContent{.s = "http://a/b"}), R"({"s":"http://a/b","t":"clipboard"})");
    // An empty clipboard keeps its key with a null, whereas the unset reason of Bye below drops
    // the key altogether.
    EXPECT_EQ(encoded(ClipboardContent{}), R"({"s":null,"t":"clipboard"})");
    EXPECT_EQ(encoded(Bye{}), R"({"t":"bye"})");
    auto state = json::parse(encoded(HostState{.displays = {}, .display = 2}));
    // contains() tells a missing key from one that is present with null; operator[] would give
    // null for both.
    for (const char* key : {"canExtend", "extended", "canAudio"}) EXPECT_FALSE(state.contains(key)) << key;
    auto display = json::parse(encoded(DisplayInfo::make(1, "d", 1, 1, 1, true, std::nullopt, std::nullopt)));
    EXPECT_FALSE(display.contains("virtual"));
    EXPECT_FALSE(display.contains("side"));
    // make() takes the side as an enumerator, but the key carries its wire text.
    EXPECT_EQ(json::parse(encoded(DisplayInfo::make(1, "d", 1, 1, 1, true, true, ExtendSide::top)))["side"], "top");
}

// JSON has no way to write NaN or an infinity, so the whole record collapses to {} instead of
// going out in part. With no "t" in it, messageType refuses such an object.
TEST(NorvaleJSON, NonFiniteRealEncodesAsEmptyObjectAndIsLogged) {
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        // A new capture for each value, so the count below starts from zero.
        CapturedLog log;
        EXPECT_EQ(encoded(Pong{.id = 1, .ts = bad}), "{}");
        // The bad number sits in a display inside a list, so the check has to reach nested values
        // and not just the top level.
        EXPECT_EQ(encoded(HostState{.displays = {DisplayInfo{.w = bad}}}), "{}");
        // Declared after log, so the lock is released before the mutex it holds is destroyed.
        std::lock_guard lock(log.mutex);
        EXPECT_EQ(log.errors.size(), 2u);
    }
}

TEST(NorvaleJSON, InvalidUtf8TextIsRepairedNotFatal) {
    // The UTF-8 form of U+FFFD, the replacement character.
    const std::string fffd = "\xEF\xBF\xBD";
    // The byte 0xFF occurs nowhere in valid UTF-8. The text on both sides of it must survive.
    auto hello = ServerHello::make("id", "Desk\xFF" "top", "PC", "os", "app", Bytes(65, 4), Bytes(32), 2, 1);
    auto back = decoded<ServerHello>(encoded(hello));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, "Desk" + fffd + "top");
    // 0xC3 opens a two-byte sequence whose second byte is missing.
    EXPECT_EQ(decoded<ClipboardContent>(encoded(ClipboardContent{.s = "\xC3"}))->s, fffd);
    // These are the first two bytes of a three-byte sequence. The cut-off sequence becomes one
    // replacement character, not one for each byte.
    EXPECT_EQ(decoded<AppsList>(encoded(AppsList{.list = {AppInfo{.name = "a\xE2\x82"}}}))->list.at(0).name,
              "a" + fffd);
}

TEST(NorvaleJSON, StrictNumberRules) {
    // Each field is read from {"t":"x", key: <value>}; integers take exact whole values in range only.
    struct Case { const char* value; bool seqOK; bool idOK; bool pidOK; bool tsOK; };
    // The flags differ with the field's range: seq takes 0 to 4294967295, id the signed 64-bit
    // range, pid the signed 32-bit range, and ts a number that fits a double. So 2147483648 suits
    // seq and id but is one too many for pid, and 9223372036854775808 is one too many for id yet
    // fine for ts. 1e400 overflows even a double. Spelling does not matter: 7.0, 1e3 and -0.0
    // count as whole numbers.
    for (auto c : {
             Case{"0", true, true, true, true},
             Case{"7.0", true, true, true, true},
             Case{"1e3", true, true, true, true},
             Case{"2.5", false, false, false, true},
             Case{"-1", false, true, true, true},
             Case{"-0.0", true, true, true, true},
             Case{"4294967295", true, true, false, true},
             Case{"4294967296", false, true, false, true},
             Case{"2147483648", true, true, false, true},
             Case{"-2147483648", false, true, true, true},
             Case{"-2147483649", false, true, false, true},
             Case{"9223372036854775807", false, true, false, true},
             Case{"9223372036854775808", false, false, false, true},
             Case{"9.3e18", false, false, false, true},
             Case{"1e400", false, false, false, false},
             Case{"true", false, false, false, false},
             Case{"\"5\"", false, false, false, false},
             Case{"[5]", false, false, false, false},
             Case{"null", false, false, false, false},
         }) {
        std::string v = c.value;
        EXPECT_EQ(decoded<Ack>(R"({"t":"ack","seq":)" + v + "}").has_value(), c.seqOK) << "seq " << v;
        EXPECT_EQ(decoded<Ping>(R"({"t":"ping","ts":0,"id":)" + v + "}").has_value(), c.idOK) << "id " << v;
        EXPECT_EQ(decoded<AppInfo>(R"({"name":"a","active":true,"hidden":false,"pid":)" + v + "}").has_value(),
                  c.pidOK)
            << "pid " << v;
        EXPECT_EQ(decoded<Ping>(R"({"t":"ping","id":0,"ts":)" + v + "}").has_value(), c.tsOK) << "ts " << v;
    }
    // has_value() alone would not notice a value that was accepted but wrapped or rounded, so two
    // limits are compared as read.
    EXPECT_EQ(decoded<Ack>(R"({"t":"ack","seq":4294967295})")->seq, 4294967295u);
    EXPECT_EQ(decoded<AppInfo>(R"({"name":"a","active":true,"hidden":false,"pid":-2147483648})")->pid,
              std::numeric_limits<int32_t>::min());
}

TEST(NorvaleJSON, AbsentNullUnknownKeysAndTag) {
    // Optional: missing and null both read as absent.
    for (const char* text : {R"({"t":"clipboard"})", R"({"t":"clipboard","s":null})"}) {
        auto c = decoded<ClipboardContent>(text);
        ASSERT_TRUE(c) << text;
        EXPECT_FALSE(c->s);
    }
    for (const char* text : {R"({"t":"bye"})", R"({"t":"bye","reason":null})"}) EXPECT_FALSE(decoded<Bye>(text)->reason);
    // Being optional covers absence only; a value of the wrong type still fails the record.
    EXPECT_FALSE(decoded<ClipboardContent>(R"({"t":"clipboard","s":5})"));
    // Required: null is a failure, as is a missing or non-text "t".
    EXPECT_FALSE(decoded<Ack>(R"({"t":"ack","seq":null})"));
    EXPECT_FALSE(decoded<Ack>(R"({"seq":1})"));
    EXPECT_FALSE(decoded<Ack>(R"({"t":1,"seq":1})"));
    // The top level must be an object; an array around a good one is not unwrapped.
    EXPECT_FALSE(decoded<Ack>(R"([{"t":"ack","seq":1}])"));
    EXPECT_FALSE(decoded<Ack>(R"({"t":"ack","seq":1)"));
    // The tag is not compared and unknown keys are ignored.
    auto hello = decoded<ServerHello>(
        R"({"t":"error","v":1,"role":"host","hostId":"h","name":"n","model":"m","os":"o","app":"a","pub":"p","nonce":"n","extra":[1]})");
    ASSERT_TRUE(hello);
    // The foreign tag lands in the record unchanged, so choosing the right record type for a
    // message is up to the caller.
    EXPECT_EQ(hello->t, "error");
    EXPECT_FALSE(hello->sas);
    // The display value is filled in by snprintf, so the accepted and the refused text differ in
    // that one number.
    const char* state = R"({"t":"state","displays":[],"display":%s,"input":true,"capture":false,"keepAwake":true,"later":{"x":1}})";
    char buf[256];
    std::snprintf(buf, sizeof buf, state, "3");
    EXPECT_TRUE(decoded<HostState>(buf));
    // A negative display must fail the record rather than wrap to a large unsigned number.
    std::snprintf(buf, sizeof buf, state, "-1");
    EXPECT_FALSE(decoded<HostState>(buf));
    // A bad element fails the whole list.
    EXPECT_FALSE(decoded<HostState>(
        R"({"t":"state","displays":[{"id":1,"name":"d","w":1,"h":1,"scale":1,"main":"yes"}],"display":1,"input":true,"capture":true,"keepAwake":true})"));
}

TEST(NorvaleJSON, EnumerationFields) {
    EXPECT_FALSE(decoded<StreamRequest>(R"({"t":"stream","quality":"ultra","fps":30,"maxW":0,"maxH":0})"));
    // The word auto is a C++ keyword and cannot name an enumerator, so the wire text and the
    // enumerator differ here.
    EXPECT_EQ(decoded<StreamRequest>(R"({"t":"stream","quality":"auto","fps":30,"maxW":0,"maxH":0})")->quality,
              StreamQuality::automatic);
    EXPECT_FALSE(decoded<AuthRequest>(R"({"t":"auth","method":"password"})"));
    // An unlisted reason does not fail the record, unlike quality and method above. The text is
    // kept as received, and only reasonValue(), which maps it to the enumeration, comes back
    // empty.
    auto fail = decoded<AuthFail>(R"({"t":"auth_fail","reason":"solar_flare","msg":"m"})");
    ASSERT_TRUE(fail);
    EXPECT_EQ(fail->reason, "solar_flare");
    EXPECT_FALSE(fail->reasonValue());
    EXPECT_EQ(AuthFail::make(AuthFailReason::unknown_device, "m").reason, "unknown_device");

    // The optional flag has three states, and isVirtual() folds them into two: unset and false
    // both count as not virtual.
    DisplayInfo d;
    EXPECT_FALSE(d.isVirtual());
    d.virtual_ = false;
    EXPECT_FALSE(d.isVirtual());
    d.virtual_ = true;
    EXPECT_TRUE(d.isVirtual());
    // The side is held as text, so an unlisted one can be stored and shows only when extendSide()
    // converts it.
    d.side = "middle";
    EXPECT_FALSE(d.extendSide());
    d.side = "bottom";
    EXPECT_EQ(d.extendSide(), ExtendSide::bottom);
}

TEST(NorvaleJSON, MessageType) {
    EXPECT_EQ(NorvaleJSON::messageType(view(R"({"t":"ping","id":1})")), "ping");
    EXPECT_EQ(NorvaleJSON::messageType(view(R"({"t":""})")), "");
    for (const char* bad : {"[1]", "{}", R"({"t":5})", R"({"t":null})", R"("t")", "", "{", "\xFF"})
        EXPECT_FALSE(NorvaleJSON::messageType(view(bad))) << bad;
}

TEST(NorvaleJSON, NestingDepthIsCapped) {
    // The outer object counts as one level, hence depth - 1 brackets inside it: a depth of 3 gives
    // {"t":"bye","x":[[]]}.
    auto nested = [](int depth, char open, char close) {
        std::string s = R"({"t":"bye","x":)";
        s += std::string(depth - 1, open) + std::string(depth - 1, close) + "}";
        return s;
    };
    // The limit itself is allowed and one more is not. The deep value sits under an unknown key,
    // so ignored keys count towards the depth too.
    EXPECT_TRUE(decoded<Bye>(nested(NorvaleJSON::maxDepth, '[', ']')));
    EXPECT_FALSE(decoded<Bye>(nested(NorvaleJSON::maxDepth + 1, '[', ']')));
    EXPECT_FALSE(NorvaleJSON::messageType(view(nested(100000, '[', ']'))));
    // Brackets inside strings, escaped quotes included, are not structure.
    std::string quoted = R"({"t":"bye","reason":"\")" + std::string(200, '[') + "\"}";
    EXPECT_EQ(decoded<Bye>(quoted)->reason, "\"" + std::string(200, '['));
}

TEST(WireEnums, TextsAndOrder) {
    // Takes the enumeration from the element type of the list. Two enumerators sharing one text
    // would fail here, as the lookup can give back only one of them.
    auto roundTrips = [](auto cases) {
        for (auto c : cases) {
            using E = decltype(c);
            EXPECT_EQ(fromWireText<E>(wireText(c)), c) << wireText(c);
        }
    };
    roundTrips(allCases<AuthMethod>());
    roundTrips(allCases<AuthFailReason>());
    roundTrips(allCases<ExtendSide>());
    roundTrips(allCases<MouseButton>());
    roundTrips(allCases<KeyModifier>());
    roundTrips(allCases<MediaKey>());
    roundTrips(allCases<HostAction>());
    roundTrips(allCases<ScrollPhase>());
    roundTrips(allCases<StreamQuality>());
    // A round trip passes with any distinct texts, so a few literal ones are pinned as well, and
    // below them the ends of two lists.
    EXPECT_EQ(wireText(StreamQuality::automatic), "auto");
    EXPECT_EQ(wireText(AuthFailReason::bad_proof), "bad_proof");
    EXPECT_EQ(wireText(HostAction::notificationCenter), "notificationCenter");
    EXPECT_EQ(allCases<KeyModifier>().front(), KeyModifier::cmd);
    EXPECT_EQ(allCases<HostAction>().back(), HostAction::sleep);
    // Lookup is exact: "Auto" differs from "auto" by case, and "unknown-device" has a hyphen where
    // the wire text has an underscore.
    for (const char* bad : {"Auto", "", "playpause", "unknown-device"}) {
        EXPECT_FALSE(fromWireText<StreamQuality>(bad));
        EXPECT_FALSE(fromWireText<MediaKey>(bad));
        EXPECT_FALSE(fromWireText<AuthFailReason>(bad));
    }
}

TEST(StreamQuality, Presets) {
    struct Case { StreamQuality q; const char* name; double jpeg; int edge; int fps; };
    // The presets automatic and balanced share all three figures and differ only in name. The
    // doubles are compared exactly, so a value that is merely close fails.
    for (auto c : {Case{StreamQuality::automatic, "Auto", 0.65, 1920, 60}, Case{StreamQuality::high, "Sharp", 0.85, 2560, 60},
                   Case{StreamQuality::balanced, "Balanced", 0.65, 1920, 60},
                   Case{StreamQuality::low, "Saver", 0.45, 1280, 30}}) {
        EXPECT_EQ(displayName(c.q), c.name);
        EXPECT_EQ(jpegQuality(c.q), c.jpeg);
        EXPECT_EQ(longEdgeCap(c.q), c.edge);
        EXPECT_EQ(fpsCap(c.q), c.fps);
    }
}
