/*
 * Drives HostSettings over two kinds of storage: a map in memory, where tests plant raw JSON of
 * the wrong type or range, and a real settings file, where the exact stored text matters. Reads go
 * through typed getters that replace unusable values with defaults; writes go through setters that
 * reach the backend and then call the change callback. The backend is shared by pointer, so a test
 * can alter it behind the settings object and see the next read follow.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

#include "services/HostSettings.hpp"
#include "support/CapturedLog.hpp"
#include "support/TestServers.hpp"
#include "trust/JSONFileBackend.hpp"

using namespace norvale;
using nlohmann::json;
using test::CapturedLog;
using ::testing::HasSubstr;

namespace {

// Keeps values in a map and counts writes. Tests also assign the map directly, which bypasses
// set() and so leaves the count alone.
class MemoryBackend : public SettingsBackend {
public:
    std::map<std::string, json> values;
    int writes = 0;
    std::optional<json> value(const std::string& key) override {
        auto it = values.find(key);
        return it == values.end() ? std::nullopt : std::optional<json>(it->second);
    }
    // An empty optional removes the key, so that a later read finds nothing and the default
    // applies. Removals count as writes too.
    void set(const std::optional<json>& value, const std::string& key) override {
        ++writes;
        if (value) values[key] = *value;
        else values.erase(key);
    }
};

}  // namespace

TEST(HostSettings, EmptyBackendGivesDefaults) {
    HostSettings s(std::make_shared<MemoryBackend>());
    EXPECT_TRUE(s.allowNewDevices());
    EXPECT_TRUE(s.allowBrowser());
    EXPECT_TRUE(s.allowExtend());
    EXPECT_TRUE(s.allowAudio());
    EXPECT_TRUE(s.keepAwake());
    EXPECT_TRUE(s.glowEnabled());
    EXPECT_FALSE(s.onboardingDone());
    EXPECT_EQ(s.maxFPS(), 60);
    EXPECT_EQ(s.preferredPort(), 47800);
    EXPECT_EQ(s.defaultQuality(), StreamQuality::automatic);
    EXPECT_EQ(s.stayReachable(), StayReachable::onPower);
}

// A stored value is used only if its JSON type fits the setting; otherwise the default comes back,
// so 0 does not mean false and 1 does not mean true. Fractions are cut toward zero: 30.9 reads as
// 30 and -12.7 as -12. A number beyond the signed 64-bit range, such as -9.3e18, gives the
// default. The port is not limited to valid port numbers here, so even the smallest 64-bit integer
// comes back whole.
TEST(HostSettings, StoredValuesOfEachTypeRule) {
    auto backend = std::make_shared<MemoryBackend>();
    HostSettings s(backend);
    struct Case { const char* key; json stored; std::string expected; };
    // Turns every getter's result into text so that one table can cover numbers, switches and
    // enums. A key not named above the last line is read as stayReachable, so a row for another
    // setting needs its own branch.
    auto readAsText = [&](const std::string& key) -> std::string {
        if (key == "maxFPS") return std::to_string(s.maxFPS());
        if (key == "preferredPort") return std::to_string(s.preferredPort());
        if (key == "allowAudio") return s.allowAudio() ? "true" : "false";
        if (key == "onboardingDone") return s.onboardingDone() ? "true" : "false";
        if (key == "defaultQuality") return std::string(wireText(s.defaultQuality()));
        return std::string(wireText(s.stayReachable()));
    };
    for (const auto& c : std::vector<Case>{
             {"maxFPS", 30, "30"},
             {"maxFPS", "30", "60"},          // texts are not numbers
             {"maxFPS", true, "60"},
             {"maxFPS", 30.9, "30"},
             {"preferredPort", -12.7, "-12"},
             {"preferredPort", 1e300, "47800"},  // no integer holds it
             {"preferredPort", -9.3e18, "47800"},
             {"maxFPS", std::numeric_limits<double>::quiet_NaN(), "60"},
             {"maxFPS", std::numeric_limits<double>::infinity(), "60"},
             {"maxFPS", std::numeric_limits<std::uint64_t>::max(), "60"},
             {"preferredPort", std::int64_t(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
             {"preferredPort", std::uint64_t(9223372036854775807ull), "9223372036854775807"},
             {"preferredPort", json::array({5}), "47800"},
             {"allowAudio", false, "false"},
             {"allowAudio", 0, "true"},
             {"allowAudio", "false", "true"},
             {"onboardingDone", true, "true"},
             {"onboardingDone", 1, "false"},
             {"defaultQuality", "low", "low"},
             {"defaultQuality", "auto", "auto"},
             {"defaultQuality", "High", "auto"},
             {"defaultQuality", 2, "auto"},
             {"stayReachable", "always", "always"},
             {"stayReachable", "off", "off"},
             {"stayReachable", "Always", "onPower"},
             {"stayReachable", json::object(), "onPower"},
         }) {
        // Replaces the whole map, so nothing from the previous row is left. The same settings
        // object must then notice the new value on its next read.
        backend->values = {{c.key, c.stored}};
        EXPECT_EQ(readAsText(c.key), c.expected) << c.key << " = " << c.stored.dump();
    }
}

// A frame-rate cap the host cannot stream is clamped into its range, never wrapped into another
// number, and said once per stored value however often streams read it.
TEST(HostSettings, MaxFPSIsClampedAndReportedOnce) {
    auto backend = std::make_shared<MemoryBackend>();
    HostSettings s(backend);
    CapturedLog log;
    struct Case { json stored; std::int64_t expected; bool reported; };
    // 2^32 + 1 would become 1 if cut to 32 bits, and 1 is a valid rate, so expecting 60 proves the
    // clamp comes before any narrowing. Huge doubles clamp by sign: 1e300 gives 60, -9.3e18 gives
    // 1. Values that are no number give the default 60 and are reported as well.
    for (const auto& c : std::vector<Case>{
             {30, 30, false},
             {60, 60, false},
             {1, 1, false},
             {0, 1, true},
             {-5, 1, true},
             {61, 60, true},
             {std::numeric_limits<std::int64_t>::max(), 60, true},
             {(std::int64_t(1) << 32) + 1, 60, true},
             {std::numeric_limits<std::uint64_t>::max(), 60, true},
             {1e300, 60, true},
             {-9.3e18, 1, true},
             {"30", 60, true},
             {json::array({30}), 60, true},
         }) {
        backend->values = {{"maxFPS", c.stored}};
        // The log keeps growing over the rows, so only the difference counts. Each reported row
        // stores a value no earlier row used, since a repeated one could already have been
        // reported.
        const size_t before = log.count("maxFPS");
        EXPECT_EQ(s.maxFPS(), c.expected) << c.stored.dump();
        // The second read must give the same answer without adding a second message.
        EXPECT_EQ(s.maxFPS(), c.expected) << c.stored.dump();
        EXPECT_EQ(log.count("maxFPS") - before, c.reported ? 1u : 0u) << c.stored.dump() << "\n" << log.text;
    }
    EXPECT_THAT(log.text, HasSubstr("the setting maxFPS = 0 is outside 1 to 60 frames a second; 1 applies"));
    EXPECT_THAT(log.text, HasSubstr("the setting maxFPS = \"30\" is not a number of frames a second"));
}

TEST(HostSettings, EveryWriteCallsOnChangeOutsideTheLock) {
    auto backend = std::make_shared<MemoryBackend>();
    HostSettings s(backend);
    s.setKeepAwake(true);  // no callback yet: nothing happens beyond the write
    int calls = 0;
    // Starts as true so that the false expected below can only come from the callback reading the
    // new value, which shows the store happens before the call.
    bool seenInCallback = true;
    s.setOnChange([&] {
        ++calls;
        seenInCallback = s.keepAwake();  // reading again from the callback must not deadlock
    });
    s.setKeepAwake(false);
    EXPECT_FALSE(s.keepAwake());
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(seenInCallback);
    s.setMaxFPS(30);
    s.setMaxFPS(30);
    // Writing 30 twice calls back twice: an unchanged value is not filtered out.
    EXPECT_EQ(calls, 3);
    // One write before the callback was set and three after it.
    EXPECT_EQ(backend->writes, 4);
}

TEST(HostSettings, StoredFormsInTheSettingsFile) {
    test::TempDir tmp;
    auto path = tmp.file("settings.json");
    {
        // This object and its backend end with the block, before the file is read back.
        HostSettings s(std::make_shared<JSONFileBackend>(path));
        s.setAllowNewDevices(false);
        s.setMaxFPS(24);
        s.setPreferredPort(50000);
        s.setDefaultQuality(StreamQuality::automatic);
        s.setStayReachable(StayReachable::always);
    }
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    // Only settings that were set appear, sorted by key, and enums are stored as their wire text.
    // The default quality is written too, as "auto", because it was set explicitly.
    EXPECT_EQ(text.str(),
              "{\n  \"allowNewDevices\": false,\n  \"defaultQuality\": \"auto\",\n  \"maxFPS\": 24,\n"
              "  \"preferredPort\": 50000,\n  \"stayReachable\": \"always\"\n}\n");
    // A new backend on the same path has to take its values from the file, not from anything the
    // first one held in memory.
    HostSettings again(std::make_shared<JSONFileBackend>(path));
    EXPECT_FALSE(again.allowNewDevices());
    EXPECT_EQ(again.maxFPS(), 24);
    EXPECT_EQ(again.stayReachable(), StayReachable::always);
}

TEST(StayReachable, CasesAndRawValues) {
    auto cases = allCases<StayReachable>();
    // Stops here on a wrong size, since the lines below index the result.
    ASSERT_EQ(cases.size(), 3u);
    EXPECT_EQ(wireText(cases[0]), "off");
    EXPECT_EQ(wireText(cases[1]), "onPower");
    EXPECT_EQ(wireText(cases[2]), "always");
    EXPECT_FALSE(fromWireText<StayReachable>("onpower"));
    EXPECT_EQ(fromWireText<StayReachable>("onPower"), StayReachable::onPower);
}
