/*
 * Checks how the host's identity is read from, created in and written back to host.json in a state
 * directory. A table of file contents goes through loadHostID with a fixed generator, so that a
 * kept id can be told from a replaced one. Two further tests load the full identity twice from one
 * directory, and ask for an id where nothing can be stored.
 */
#include "server/HostIdentity.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "server/SystemInfo.hpp"
#include "support/TestServers.hpp"

using namespace norvale;
using test::TempDir;

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

const std::string fresh = "0F8FAD5B-D9CB-469F-A165-70867728950E";

TEST(HostIdentity, StoredIdKeptExactlyOrReplaced) {
    struct Case {
        const char* what;
        std::optional<std::string> file;
        std::string wantID;
        bool rewritten;
    };
    const std::string lower = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
    const Case cases[] = {
        {"lower-case UUID kept", "{ \"hostId\" :\"" + lower + "\" }", lower, false},
        {"extra keys kept as they are", R"({"hostId":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","x":1})",
         "6BA7B810-9DAD-11D1-80B4-00C04FD430C8", false},
        {"no file", std::nullopt, fresh, true},
        {"number", R"({"hostId": 42})", fresh, true},
        {"not a UUID", R"({"hostId": "my-host"})", fresh, true},
        {"UUID without dashes", R"({"hostId": "6ba7b8109dad11d180b400c04fd430c8"})", fresh, true},
        {"UUID in braces", R"({"hostId": "{6ba7b810-9dad-11d1-80b4-00c04fd430c8}"})", fresh, true},
        {"no key", R"({"id": "6ba7b810-9dad-11d1-80b4-00c04fd430c8"})", fresh, true},
        {"array", R"(["6ba7b810-9dad-11d1-80b4-00c04fd430c8"])", fresh, true},
        {"not JSON", "{\"hostId\": ", fresh, true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string file = dir.file("host.json");
        if (c.file) std::ofstream(file) << *c.file;
        // A result equal to fresh means that the stored value was rejected. Kept files are
        // compared byte by byte, so even tidying the odd spacing of the first case would fail.
        std::string id = HostIdentity::loadHostID(dir.path(), [] { return fresh; });
        EXPECT_EQ(id, c.wantID) << c.what;
        if (c.rewritten)
            EXPECT_EQ(nlohmann::json::parse(readAll(file)), nlohmann::json({{"hostId", fresh}})) << c.what;
        else
            EXPECT_EQ(readAll(file), *c.file) << c.what;
    }
}

TEST(HostIdentity, NewIdSurvivesTheNextStartAndSystemFactsAreFilled) {
    TempDir dir;
    HostIdentity first = HostIdentity::load(StateLocation{dir.path(), true});
    EXPECT_TRUE(HostIdentity::isValidUUID(first.hostID));
    for (char c : first.hostID) EXPECT_FALSE(c >= 'a' && c <= 'f') << first.hostID;
    // In the 8-4-4-4-12 text form, index 14 is the first digit of the third group, which holds the
    // UUID version; 4 means random.
    EXPECT_EQ(first.hostID[14], '4');

    HostIdentity second = HostIdentity::load(StateLocation{dir.path(), true});
    EXPECT_EQ(second, first);
    EXPECT_EQ(second.name, SystemInfo::computerName());
    EXPECT_EQ(second.os, SystemInfo::osDescription());
    EXPECT_NE(HostIdentity::randomUUID(), first.hostID);
}

TEST(HostIdentity, UnwritableStateStillGivesAnId) {
    TempDir dir;
    // A regular file in the place of a parent directory makes the path impossible to create, even
    // for a user whom permission bits do not stop.
    std::ofstream(dir.file("not-a-directory")) << "x";
    auto missing = std::filesystem::path(dir.file("not-a-directory")) / "state";
    std::string a = HostIdentity::loadHostID(missing, HostIdentity::randomUUID);
    std::string b = HostIdentity::loadHostID(missing, HostIdentity::randomUUID);
    EXPECT_TRUE(HostIdentity::isValidUUID(a));
    EXPECT_NE(a, b);
}

}  // namespace
