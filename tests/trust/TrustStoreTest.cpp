/*
 * Exercises the store of paired devices together with the label and date helpers its records use.
 * A store under test keeps its records in a JSON file inside a temporary directory and its tokens
 * in an in-memory secret store, reads the time from a clock the test moves by hand, and reports
 * changes into a list. Opening a second store on the same file and secrets stands in for a
 * restart, so what it returns must have come from disk. Switches on the secret store, prepared
 * files and exhausted descriptors drive the failure paths, where the checks cover the file, the
 * secrets and the notifications as well as return values.
 */
#include "trust/TrustStore.hpp"

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "support/OutOfDescriptors.hpp"
#include "support/TestServers.hpp"

using namespace norvale;
using namespace std::chrono_literals;
using test::TempDir;
using Date = TrustedDevice::Date;

namespace {

class MemorySecrets : public SecretStore {
public:
    // Counts misses as well as hits, so an unchanged count proves the store did not ask at all.
    std::optional<Bytes> data(const std::string& key) override {
        ++reads;
        auto it = items.find(key);
        if (it == items.end()) return std::nullopt;
        return it->second;
    }
    // A refused write leaves the earlier value under that key in place, so a failed second pairing
    // can be checked for keeping the old token.
    bool set(ByteView secret, const std::string& key) override {
        if (refuseWrites) return false;
        items[key] = Bytes(secret.begin(), secret.end());
        return true;
    }
    void remove(const std::string& key) override { items.erase(key); }
    // No value means the keys cannot be listed, which differs from an empty list: a caller that
    // mixed up the two would draw conclusions about tokens it never saw.
    std::optional<std::vector<std::string>> keys() override {
        if (!listable) return std::nullopt;
        std::vector<std::string> out;
        for (const auto& [key, value] : items) out.push_back(key);
        return out;
    }

    // The flag separates "cannot be read now" from "no such key", which gives no value and a false
    // flag. The unreadable case returns before data(), so it does not count as a read.
    Lookup lookup(const std::string& key) override {
        if (unreadable) return {std::nullopt, true};
        return {data(key), false};
    }

    // Open to the tests, which plant and erase tokens here behind the store's back.
    std::map<std::string, Bytes> items;
    bool listable = true;
    int reads = 0;
    bool refuseWrites = false;
    bool unreadable = false;
};

// 2025-03-01T09:30:00Z
const Date base = std::chrono::sys_days(std::chrono::year(2025) / 3 / 1) + 9h + 30min;

// A file that cannot be opened gives an empty string, not an error, so checks for a missing file
// use exists() instead.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Does not create parent directories and does not report failure, so a test must create the
// "state" directory before seeding the list file. The temporary stream closes the file at the end
// of the statement.
void writeAll(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TrustedDevice newDevice(std::string id, std::string name = "Phone", std::string platform = "ios",
                        std::string with = "qr") {
    TrustedDevice d;
    d.id = std::move(id);
    d.name = std::move(name);
    d.platform = std::move(platform);
    d.model = "Model 1";
    d.pairedWith = std::move(with);
    return d;
}

// Distinct fill bytes let a check tell which add() a token came from; the default size is the one
// the store accepts.
Bytes token(uint8_t fill, size_t size = 32) { return Bytes(size, fill); }

// Member order matters, because file is initialised from dir. The callbacks made in open() capture
// this, so the fixture must outlive its stores and must not be moved. Stores opened from one
// fixture share the file, the secrets, the clock and the change list, so a count in changes spans
// all of them.
struct Fixture {
    TempDir dir;
    std::string file = dir.file("state/devices.json");
    std::shared_ptr<MemorySecrets> secrets = std::make_shared<MemorySecrets>();
    Date clock = base;
    std::vector<std::vector<TrustedDevice>> changes;

    std::unique_ptr<TrustStore> open() {
        // The clock is read through the fixture at each call, so moving f.clock affects a store
        // that is already open.
        auto store = std::make_unique<TrustStore>(file, secrets, [this] { return clock; });
        store->setOnChange([this](const std::vector<TrustedDevice>& list) { changes.push_back(list); });
        return store;
    }
};

// The third add happens at base + 2.25 s and is written as 09:30:02. The text is compared byte for
// byte, so key order, indentation and the missing final newline are all part of the check.
TEST(TrustStore, FileHoldsSortedPrettyRecordsNewestFirst) {
    Fixture f;
    auto store = f.open();
    store->add(newDevice("dev-A", "Anna’s iPhone", "ios", "qr"), token(1));
    f.clock += 1s;
    store->add(newDevice("dev-B", "Tab", "android", "code"), token(2));
    // Sub-second parts never reach the file.
    f.clock += 1s + 250ms;
    store->add(newDevice("dev-C", "Firefox", "web", "code"), token(3));

    EXPECT_EQ(readAll(f.file), R"([
  {
    "id": "dev-C",
    "lastSeen": "2025-03-01T09:30:02Z",
    "model": "Model 1",
    "name": "Firefox",
    "pairedAt": "2025-03-01T09:30:02Z",
    "pairedWith": "code",
    "platform": "web"
  },
  {
    "id": "dev-B",
    "lastSeen": "2025-03-01T09:30:01Z",
    "model": "Model 1",
    "name": "Tab",
    "pairedAt": "2025-03-01T09:30:01Z",
    "pairedWith": "code",
    "platform": "android"
  },
  {
    "id": "dev-A",
    "lastSeen": "2025-03-01T09:30:00Z",
    "model": "Model 1",
    "name": "Anna’s iPhone",
    "pairedAt": "2025-03-01T09:30:00Z",
    "pairedWith": "qr",
    "platform": "ios"
  }
])");
    ASSERT_EQ(f.changes.size(), 3u);
    EXPECT_EQ(f.changes.back(), store->all());

    // Touching the oldest moves it to the front, in the file and in what a new store reads back.
    f.clock += 10s;
    // The clock now stands at base + 12.25 s, which reads back as base + 12 s. Only lastSeen and
    // the name change; pairedAt keeps the time of pairing.
    store->touch("dev-a", "Anna’s new iPhone");
    auto reread = TrustStore(f.file, f.secrets).all();
    ASSERT_EQ(reread.size(), 3u);
    EXPECT_EQ(reread[0].id, "dev-A");
    EXPECT_EQ(reread[0].name, "Anna’s new iPhone");
    EXPECT_EQ(reread[0].pairedAt, base);
    EXPECT_EQ(reread[0].lastSeen, base + 12s);
    EXPECT_EQ(reread[1].id, "dev-C");
    EXPECT_EQ(reread[1].lastSeen, base + 2s);
}

TEST(TrustStore, EmptyStoreAndRevokeOfUnknownStillWriteAndNotify) {
    Fixture f;
    auto store = f.open();
    store->revoke("nobody");
    EXPECT_EQ(readAll(f.file), "[]");
    ASSERT_EQ(f.changes.size(), 1u);
    EXPECT_TRUE(f.changes[0].empty());

    store->add(newDevice("keep"), token(1));
    store->revoke("NOBODY");
    // One notification from the first revoke, one from add and one from the second revoke,
    // although that last one removed nothing.
    ASSERT_EQ(f.changes.size(), 3u);
    EXPECT_EQ(f.changes[2], store->all());
    EXPECT_EQ(store->all().size(), 1u);
}

TEST(TrustStore, IdsMatchWithoutCaseButKeepTheirCase) {
    Fixture f;
    auto store = f.open();
    store->add(newDevice("ABC-Device", "First"), token(1));
    // The second add replaces the record instead of adding one, and the newest spelling of the id
    // is kept. Tokens are filed under the lower-case id, so both adds write the same secret and no
    // stale one is left behind.
    store->add(newDevice("abc-device", "Second"), token(2));
    ASSERT_EQ(store->all().size(), 1u);
    EXPECT_EQ(store->all()[0].id, "abc-device");
    EXPECT_EQ(store->token("ABC-DEVICE"), token(2));
    EXPECT_EQ(f.secrets->items.count("abc-device"), 1u);
    EXPECT_EQ(f.secrets->items.size(), 1u);

    store->add(newDevice("UPPER-ID"), token(3));
    f.clock += 5s;
    // A touch finds the record in any case but leaves the id as it was paired, unlike a new add.
    store->touch("upper-id");
    auto d = store->device("Upper-Id");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->id, "UPPER-ID");
    EXPECT_EQ(d->lastSeen, base + 5s);

    store->revoke("Upper-ID");
    EXPECT_FALSE(store->device("UPPER-ID"));
    EXPECT_EQ(f.secrets->items.count("upper-id"), 0u);
}

TEST(TrustStore, TouchNameRules) {
    Fixture f;
    auto store = f.open();
    store->add(newDevice("d1", "Original"), token(1));
    const size_t afterAdd = f.changes.size();

    store->touch("d1", "");
    EXPECT_EQ(store->device("d1")->name, "Original");
    store->touch("d1", std::nullopt);
    EXPECT_EQ(store->device("d1")->name, "Original");
    store->touch("d1", "Renamed");
    EXPECT_EQ(store->device("d1")->name, "Renamed");
    // Each of the three touches notifies, even the two that leave the name alone, because lastSeen
    // is still updated.
    EXPECT_EQ(f.changes.size(), afterAdd + 3);

    // An unknown id writes nothing and tells nobody.
    std::filesystem::remove(f.file);
    // With the file deleted first, any write would show up as the file existing again.
    store->touch("stranger", "Name");
    EXPECT_FALSE(std::filesystem::exists(f.file));
    EXPECT_EQ(f.changes.size(), afterAdd + 3);
}

TEST(TrustStore, TokensMustBeThirtyTwoBytes) {
    Fixture f;
    auto store = f.open();
    // One byte under, one byte over and exactly right, so a check for only a minimum or only a
    // maximum would fail.
    for (auto [id, size] : {std::pair{"short", 31}, {"long", 33}, {"right", 32}})
        store->add(newDevice(id), token(7, size_t(size)));
    EXPECT_FALSE(store->token("short"));
    EXPECT_FALSE(store->token("long"));
    EXPECT_EQ(store->token("right"), token(7));

    // The record stays while its secret disappears, so a listed device can still have no token.
    f.secrets->items.erase("right");
    EXPECT_FALSE(store->token("right"));

    // No record: the secret store is not even asked, whatever it holds.
    f.secrets->items["ghost"] = token(9);
    int reads = f.secrets->reads;
    EXPECT_FALSE(store->token("ghost"));
    EXPECT_EQ(f.secrets->reads, reads);

    // A token the secret store does not keep remembers nothing: the device could never sign in
    // again. A device paired before keeps its record and its token.
    EXPECT_TRUE(store->add(newDevice("kept"), token(8)));
    f.secrets->refuseWrites = true;
    const std::string file = readAll(f.file);
    const size_t changes = f.changes.size();
    // Two refusals are covered: a new id, which must leave no record, and a known id, whose name
    // and token must both stay as they were. Updating the record before the token is stored would
    // break the second.
    EXPECT_FALSE(store->add(newDevice("unsaved"), token(4)));
    EXPECT_FALSE(store->add(newDevice("kept", "Renamed"), token(5)));
    EXPECT_FALSE(store->device("unsaved"));
    EXPECT_EQ(store->device("kept")->name, "Phone");
    EXPECT_EQ(store->token("kept"), token(8));
    EXPECT_EQ(readAll(f.file), file);
    EXPECT_EQ(f.changes.size(), changes);
    f.secrets->refuseWrites = false;
    EXPECT_TRUE(store->add(newDevice("unsaved"), token(4)));
    EXPECT_EQ(store->token("unsaved"), token(4));
}

TEST(TrustStore, DeviceTextsAreBounded) {
    Fixture f;
    auto store = f.open();
    // Every text here is longer than 256 characters. The accents take two bytes each, so 300 of
    // them are 600 bytes and the kept 256 are 512 bytes, which shows that the limit counts
    // characters. The model ends in a byte that is not valid UTF-8, beyond the part that is kept.
    std::string longId(300, 'X');
    std::string accents;
    for (int i = 0; i < 300; ++i) accents += "é";
    TrustedDevice d = newDevice(longId, accents, std::string(1000, 'p'));
    d.model = std::string(5000, 'm') + "\xff";
    store->add(d, token(1));

    auto stored = store->device(longId);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->id, std::string(256, 'X'));
    EXPECT_EQ(stored->name.size(), 256u * 2);  // 256 two-byte characters, none cut in half
    EXPECT_EQ(stored->platform.size(), 256u);
    EXPECT_EQ(stored->model, std::string(256, 'm'));
    // The same long id finds the record and its token, in any case.
    EXPECT_EQ(store->token(std::string(300, 'x')), token(1));

    // The limit applies to names given to touch() too, not just to those given to add().
    store->touch(longId, std::string(400, 'n'));
    EXPECT_EQ(store->device(longId)->name, std::string(256, 'n'));
}

TEST(TrustStore, LoadingIsAllOrNothing) {
    // The closing brace is left off so that a case can append another key before ending the
    // object.
    const std::string good =
        R"({"id":"Dev-1","name":"N","platform":"ios","model":"M","pairedAt":"2025-03-01T09:30:00Z",)"
        R"("lastSeen":"2025-03-01T10:00:00Z","pairedWith":"qr")";
    struct Case {
        const char* what;
        std::string file;
        size_t devices;
    };
    // Each case changes one thing in the good record, so a refusal can be traced to that change.
    // The offset case, 11:00:00+01:00, is the same instant as 10:00:00Z and must load alike. The
    // oversized case is well-formed and its extra key would otherwise be ignored, which leaves the
    // size as the only reason to refuse it.
    const Case cases[] = {
        {"good", "[" + good + "}]", 1},
        {"extra key ignored", "[" + good + R"(,"colour":"red"})" + "]", 1},
        {"offset date", "[" + std::string(good).replace(good.find("10:00:00Z"), 9, "11:00:00+01:00") + "}]", 1},
        {"later duplicate wins", "[" + good + "}," + std::string(good).replace(good.find("Dev-1"), 5, "DEV-1") + "}]",
         1},
        {"empty array", "[]", 0},
        {"missing pairedWith", R"([{"id":"a","name":"N","platform":"ios","model":"M",)"
                               R"("pairedAt":"2025-03-01T09:30:00Z","lastSeen":"2025-03-01T09:30:00Z"}])",
         0},
        {"one bad record of two", "[" + good + "}," + R"({"id":"b"}])", 0},
        {"fractional seconds", "[" + std::string(good).replace(good.find("10:00:00Z"), 9, "10:00:00.5Z") + "}]", 0},
        {"number for text", "[" + std::string(good).replace(good.find("\"N\""), 3, "42") + "}]", 0},
        {"impossible date", "[" + std::string(good).replace(good.find("2025-03-01T09"), 10, "2025-02-30") + "}]", 0},
        {"object not array", good + "}", 0},
        {"not JSON", "[{", 0},
        // Not read past the limit, whatever it holds.
        {"larger than 64 MiB", "[" + good + R"(,"pad":")" + std::string(64 << 20, 'x') + "\"}]", 0},
    };
    for (const auto& c : cases) {
        Fixture f;
        std::filesystem::create_directories(f.dir.file("state"));
        writeAll(f.file, c.file);
        auto all = f.open()->all();
        EXPECT_EQ(all.size(), c.devices) << c.what;
        if (c.devices == 1) {
            // The good record was last seen at 10:00, half an hour after base.
            EXPECT_EQ(all[0].lastSeen, base + 30min) << c.what;
            EXPECT_EQ(all[0].pairedAt, base) << c.what;
        }
        // Loading never writes and never reports.
        EXPECT_EQ(readAll(f.file), c.file) << c.what;
        EXPECT_TRUE(f.changes.empty());
    }
}

TEST(TrustStore, DamagedFileIsKeptAsideBeforeTheFirstWrite) {
    Fixture f;
    std::filesystem::create_directories(f.dir.file("state"));
    const std::string damaged = R"([{"id":"lost","name":"N","platform":"ios"}])";
    writeAll(f.file, damaged);
    auto store = f.open();
    EXPECT_TRUE(store->all().empty());
    // Loading alone leaves the damaged file where it is; the copy appears with the first write,
    // checked next.
    EXPECT_FALSE(std::filesystem::exists(f.file + ".corrupt"));

    store->add(newDevice("new"), token(1));
    EXPECT_EQ(readAll(f.file + ".corrupt"), damaged);
    EXPECT_EQ(TrustStore(f.file, f.secrets).all().size(), 1u);

    // Only once: a later write leaves the kept copy alone.
    store->revoke("new");
    EXPECT_EQ(readAll(f.file + ".corrupt"), damaged);

    // A damaged file that cannot be moved aside is never written over.
    Fixture stuck;
    // A directory with something in it cannot be replaced by renaming a file onto it, so setting
    // the damaged file aside must fail.
    std::filesystem::create_directories(stuck.file + ".corrupt/occupied");
    writeAll(stuck.file, damaged);
    auto stuckStore = stuck.open();
    stuckStore->add(newDevice("new"), token(1));
    EXPECT_EQ(readAll(stuck.file), damaged);
    // The change still lives in memory and is still reported, although nothing reached the disk.
    EXPECT_TRUE(stuckStore->device("new"));
    EXPECT_EQ(stuck.changes.size(), 1u);

    // A missing file is no damage.
    Fixture fresh;
    fresh.open()->add(newDevice("x"), token(1));
    EXPECT_FALSE(std::filesystem::exists(fresh.file + ".corrupt"));
}

TEST(TrustStore, FailedWriteKeepsTheChangeAndNotifies) {
    Fixture f;
    // With a regular file at "state", the path state/devices.json can be neither created nor
    // opened.
    writeAll(f.dir.file("state"), "a file where the directory should be");
    auto store = f.open();
    store->add(newDevice("d"), token(1));
    EXPECT_TRUE(store->device("d"));
    EXPECT_EQ(f.changes.size(), 1u);
}

TEST(TrustStore, TokensWithoutARecordAreRemovedAtStartUnlessTheListIsInDoubt) {
    Fixture f;
    {
        // The scope ends this store, so the ones opened below learn of the device from the file
        // alone.
        auto store = f.open();
        store->add(newDevice("Kept"), token(1));
    }
    f.secrets->items["orphan"] = token(2);
    f.secrets->listable = false;
    f.open()->removeOrphanTokens();
    EXPECT_EQ(f.secrets->items.size(), 2u) << "a store that cannot list keeps everything";

    f.secrets->listable = true;
    f.open()->removeOrphanTokens();
    EXPECT_EQ(f.secrets->items.size(), 1u);
    EXPECT_TRUE(f.open()->token("kept"));
    // The list file is the owner's alone.
    struct stat st {};
    ASSERT_EQ(::stat(f.file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A damaged list says nothing about which tokens are orphans.
    f.secrets->items["orphan"] = token(2);
    writeAll(f.file, "[{");
    f.open()->removeOrphanTokens();
    // Both the planted orphan and the token of the device that was listed survive.
    EXPECT_EQ(f.secrets->items.size(), 2u);
}

// A device list that cannot be read for want of a descriptor is not an empty list: no device is
// found, nothing changes and the file is not written; the next use after that reads it.
TEST(TrustStore, ListUnreadableForNowIsReadAtTheNextUse) {
    Fixture f;
    f.open()->add(newDevice("dev-A"), token(1));
    const std::string before = readAll(f.file);
    // Drops the notification from pairing, so that an empty list later proves the failed calls
    // reported nothing.
    f.changes.clear();

    std::unique_ptr<TrustStore> store;
    {
        // The shortage lasts only for this block, since readAll() below needs a descriptor of its
        // own.
        test::OutOfDescriptors none;
        store = f.open();
        EXPECT_FALSE(store->token("dev-A"));
        EXPECT_TRUE(store->lookupToken("dev-A").unavailable);
        // Even an unknown id gives "unavailable" here, because without the list nobody can say
        // whether it is paired. Once the list has been read, the same id gets a definite answer.
        EXPECT_TRUE(store->lookupToken("someone else").unavailable);
        EXPECT_FALSE(store->canRemember("dev-B"));
        EXPECT_TRUE(store->all().empty());
        EXPECT_FALSE(store->add(newDevice("dev-B"), token(2)));
        store->touch("dev-A", "Renamed");
        store->revoke("dev-A");
        store->removeOrphanTokens();
    }
    EXPECT_EQ(readAll(f.file), before);
    EXPECT_FALSE(std::filesystem::exists(f.file + ".corrupt"));
    EXPECT_TRUE(f.changes.empty());
    EXPECT_EQ(f.secrets->items.count("dev-a"), 1u);
    // The refused add() left no token behind, which would otherwise be an orphan.
    EXPECT_EQ(f.secrets->items.count("dev-b"), 0u);

    // The same store object recovers without being reopened, so a failed read must not be
    // remembered as an empty list.
    EXPECT_EQ(store->token("dev-A"), token(1));
    EXPECT_FALSE(store->lookupToken("dev-A").unavailable);
    EXPECT_FALSE(store->lookupToken("someone else").unavailable);
    EXPECT_TRUE(store->canRemember("dev-B"));
    ASSERT_EQ(store->all().size(), 1u);
    EXPECT_EQ(store->all()[0].name, "Phone");

    // A secret store that cannot be read now: a paired device's token is not known, which is not
    // "no token", and no device can be remembered; the record list is not touched.
    f.secrets->unreadable = true;
    EXPECT_TRUE(store->lookupToken("dev-A").unavailable);
    // Without a record the answer is already known, so the state of the secret store does not
    // matter.
    EXPECT_FALSE(store->lookupToken("someone else").unavailable);
    EXPECT_FALSE(store->canRemember("dev-B"));
    f.secrets->unreadable = false;
    EXPECT_TRUE(store->canRemember("dev-B"));
}

TEST(TrustedDevice, PlatformLabel) {
    // The four known platforms match only in lower case. Other text gets a capital at the start of
    // each word and lower case after it, so "IOS" becomes "Ios", not "iPhone".
    const std::pair<const char*, const char*> cases[] = {
        {"ios", "iPhone"}, {"ipados", "iPad"}, {"android", "Android"}, {"web", "Browser"},
        {"IOS", "Ios"},    {"linux", "Linux"}, {"chrome OS", "Chrome Os"}, {"", ""},
    };
    for (auto [platform, label] : cases) {
        TrustedDevice d;
        d.platform = platform;
        EXPECT_EQ(d.platformLabel(), label) << platform;
    }
}

TEST(TrustedDevice, DateTexts) {
    // Offsets are subtracted to reach UTC: 05:00 at -04:30 is 09:30Z. For the years out of range,
    // a 64-bit count of nanoseconds around 1970 spans only about 1677 to 2262, so 1012 and 9999
    // both fall outside it.
    const std::pair<const char*, std::optional<Date>> cases[] = {
        {"2025-03-01T09:30:00Z", base},
        {"2025-03-01T10:30:00+01:00", base},
        {"2025-03-01T05:00:00-04:30", base},
        {"2024-02-29T00:00:00Z", std::chrono::sys_days(std::chrono::year(2024) / 2 / 29)},
        {"2025-03-01T09:30:00.000Z", std::nullopt},
        {"2025-03-01T09:30:00", std::nullopt},
        {"2025-03-01 09:30:00Z", std::nullopt},
        {"2025-13-01T09:30:00Z", std::nullopt},
        {"2025-03-01T24:00:00Z", std::nullopt},
        {"2025-03-01T09:30:00+0100", std::nullopt},
        {"", std::nullopt},
        // Beyond what the clock holds: refused, not wrapped into another date.
        {"1012-03-01T10:30:00+02:00", std::nullopt},
        {"9999-12-31T23:59:59Z", std::nullopt},
    };
    for (auto [text, want] : cases) EXPECT_EQ(parseDeviceDate(text), want) << text;
    // Fractions are cut off, not rounded up to the next second.
    EXPECT_EQ(formatDeviceDate(base + 999ms), "2025-03-01T09:30:00Z");
    // A default Date is the start of 1970, so this covers times with a negative count.
    EXPECT_EQ(formatDeviceDate(Date{} - 1s), "1969-12-31T23:59:59Z");
}

}  // namespace
