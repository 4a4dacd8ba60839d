/*
 * Checks what a RecordingSink keeps of the events posted to it: a JSON line for each one when it
 * has a log path, and in memory the newest events, a running count and the pointer's place. The
 * log tests write through a sink, read the file back with lines() and compare each line without
 * its time. They also check that the log's mode gives access to its owner alone. The last test
 * covers the names that ModifierMapping gives to flag bits.
 */
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "input/ModifierMapping.hpp"
#include "input/RecordingSink.hpp"
#include "support/TestServers.hpp"

using namespace norvale;

namespace {

std::vector<std::string> lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> result;
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// The line without its "ts", which is the only value that depends on when it was written.
std::string withoutTime(const std::string& line) {
    // Parsing and dumping sorts the keys and normalises the escapes, so a line that passes this
    // way may still look different in the file. The test checks order and escaping on the raw text
    // as well.
    auto j = nlohmann::json::parse(line);
    EXPECT_TRUE(j.contains("ts") && j["ts"].is_number_integer()) << line;
    j.erase("ts");
    return j.dump();
}

}  // namespace

TEST(RecordingSink, WritesOneSortedJSONLinePerEvent) {
    test::TempDir dir;
    // Neither directory exists yet, so the sink has to create both.
    const std::string path = dir.file("logs/deep/input.jsonl");
    {
        RecordingSink sink(path, {720, 450}, true);
        sink.post(SynthEvent::Mouse{SynthEvent::MouseKind::leftDown, {10, 20}, MouseButton::left, 1, 0, {}});
        sink.post(SynthEvent::Mouse{SynthEvent::MouseKind::moved, {10.5, 20}, MouseButton::left, 0, 0, {0.5, -0.5}});
        sink.post(SynthEvent::Mouse{SynthEvent::MouseKind::otherDragged, {1, 2}, MouseButton::middle, 2,
                                    modflag::command | modflag::shift, {0, 3}});
        // rightOption has no name of its own, so the log line shows only shift.
        sink.post(SynthEvent::Key{18, true, modflag::shift | modflag::rightOption});
        sink.post(SynthEvent::Unicode{"a/\"é", 0});
        sink.post(SynthEvent::Scroll{-3, 1, SynthEvent::ScrollPhaseValue::began,
                                     SynthEvent::MomentumPhaseValue::continuePhase, 0});
        sink.post(SynthEvent::SystemDefined{16, false});
        sink.post(SynthEvent::Command{SynthEvent::Run{"/usr/bin/true", {"x"}}});
        sink.post(SynthEvent::Command{SynthEvent::ShowNotificationCenter{}});
        sink.post(SynthEvent::Command{SynthEvent::KeyChord{{"Super_L", "a"}}});
    }
    auto written = lines(path);
    // Stops the test on any other count, since the loop below indexes expected by the number of
    // lines read.
    ASSERT_EQ(written.size(), 10u);
    // Keys sorted, "/" not escaped, whole numbers without a fraction.
    EXPECT_EQ(written[0].substr(0, written[0].find(",\"ts\":")),
              R"({"button":"left","clickState":1,"flags":[],"i":1)");
    // A press carries clickState and no deltas, a move deltas and no clickState, a drag both.
    const char* expected[] = {
        R"({"button":"left","clickState":1,"flags":[],"i":1,"type":"leftDown","x":10,"y":20})",
        R"({"button":"left","dx":0.5,"dy":-0.5,"flags":[],"i":2,"type":"moved","x":10.5,"y":20})",
        R"({"button":"middle","clickState":2,"dx":0,"dy":3,"flags":["cmd","shift"],"i":3,"type":"otherDragged","x":1,"y":2})",
        R"({"flags":["shift"],"i":4,"keyCode":18,"type":"keyDown"})",
        R"({"flags":[],"i":5,"type":"unicode","unicode":"a/\"é"})",
        R"({"flags":[],"i":6,"momentum":"continue","phase":"began","type":"scroll","wheel1":-3,"wheel2":1})",
        R"({"down":false,"i":7,"nxKeyType":16,"subtype":8,"type":"systemDefined"})",
        R"({"args":["x"],"command":"run","i":8,"path":"/usr/bin/true","type":"command"})",
        R"({"command":"showNotificationCenter","i":9,"type":"command"})",
        R"({"command":"keyChord","i":10,"keys":["Super_L","a"],"type":"command"})",
    };
    for (size_t i = 0; i < written.size(); ++i) EXPECT_EQ(withoutTime(written[i]), expected[i]);
    EXPECT_NE(written[4].find(R"("unicode":"a/\"é")"), std::string::npos);

    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the log holds typed text";

    // A later run appends to the same log.
    {
        RecordingSink again(path, {0, 0}, true);
        // The number "i" belongs to the sink and not to the file: the eleventh line starts at 1
        // again.
        again.post(SynthEvent::Key{0, false, 0});
    }
    auto appended = lines(path);
    ASSERT_EQ(appended.size(), 11u);
    EXPECT_EQ(withoutTime(appended[10]), R"({"flags":[],"i":1,"keyCode":0,"type":"keyUp"})");
}

TEST(RecordingSink, TightensTheModeOfAnExistingLog) {
    test::TempDir dir;
    const std::string path = dir.file("input.jsonl");
    std::ofstream(path) << "";
    ::chmod(path.c_str(), 0644);
    // No event is posted, so it is the constructor that must reduce 0644 to 0600.
    RecordingSink sink(path, {0, 0}, false);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_FALSE(sink.isTrusted());
}

TEST(RecordingSink, KeepsTheNewestEventsAndFollowsThePointerWithoutALog) {
    RecordingSink sink(std::nullopt, {720, 450}, true);
    EXPECT_EQ(sink.pointerLocation(), (Point{720, 450}));
    sink.post(SynthEvent::Mouse{SynthEvent::MouseKind::moved, {3, 4}, MouseButton::left, 0, 0, {}});
    EXPECT_EQ(sink.pointerLocation(), (Point{3, 4}));
    // One mouse event and 10000 keys make 10001 posts, one more than the capacity. The mouse event
    // drops out, key 2 becomes the oldest, and counter() still counts every post.
    for (uint16_t i = 2; i <= 10001; ++i) sink.post(SynthEvent::Key{i, true, 0});
    auto recorded = sink.recorded();
    ASSERT_EQ(recorded.size(), RecordingSink::capacity);
    EXPECT_EQ(recorded.front(), SynthEvent(SynthEvent::Key{2, true, 0}));
    EXPECT_EQ(recorded.back(), SynthEvent(SynthEvent::Key{10001, true, 0}));
    EXPECT_EQ(sink.counter(), 10001);
}

TEST(ModifierMapping, NamesTheModelBitsInOrder) {
    EXPECT_EQ(ModifierMapping::names(0), std::vector<std::string>{});
    EXPECT_EQ(ModifierMapping::names(0xFFFFFFFFull),
              (std::vector<std::string>{"cmd", "shift", "opt", "ctrl", "fn", "numpad"}));
    // rightOption alone does not produce "opt"; that name needs the general option bit.
    EXPECT_EQ(ModifierMapping::names(modflag::control | modflag::function | modflag::rightOption),
              (std::vector<std::string>{"ctrl", "fn"}));
}
