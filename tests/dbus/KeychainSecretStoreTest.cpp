/*
 * Checks the secret store against a real gnome-keyring and in a session where no bus answers. Two
 * outer tests each prepare an environment and start this same executable again inside it, with a
 * filter that picks the inner tests, then judge the child by its exit status and printed results.
 * The inner tests drive the store directly and through a TrustStore built on it, and tell a secret
 * that does not exist from one that cannot be read now.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <libsecret/secret.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "kit/Log.hpp"
#include "linux/secret/KeychainSecretStore.hpp"
#include "support/CapturedLog.hpp"
#include "support/TestServers.hpp"
#include "trust/StateLocation.hpp"
#include "trust/TrustStore.hpp"

using namespace norvale;
using ::testing::HasSubstr;
using ::testing::Not;

// The tests named DISABLED_ run only inside the sessions that the outer tests set up below: a
// private session bus with gnome-keyring unlocked by a test password, or no bus at all.

namespace {

const std::string kService = "app.norvale.test.device-tokens";

using test::CapturedLog;

// Resolves the link to the running binary, so the outer tests can start it again whatever the
// working directory is.
std::string selfPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// Asks a separate program, so the result does not depend on the store's own reading code. The exit
// status is ignored; callers judge by the text, where a missing item shows as no label line.
std::string outsideView(const std::string& service, const std::string& account) {
    std::string out;
    test::runCommand({"secret-tool", "search", "--all", "service", service, "account", account}, &out);
    return out;
}

// The search moves on by one character after each hit, so overlapping matches count: "aa" is found
// twice in "aaa".
size_t countOf(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// A filter that matches no test can still exit with 0, so each expected name must also appear on
// an OK line.
void expectInnerRunPassed(int status, const std::string& output, const std::vector<std::string>& tests) {
    EXPECT_EQ(status, 0) << output;
    for (const auto& name : tests) EXPECT_THAT(output, HasSubstr("[       OK ] " + name)) << output;
    EXPECT_THAT(output, Not(HasSubstr("[  FAILED  ]")));
}

}  // namespace

TEST(KeychainSecretStore, AgainstGnomeKeyringOnAPrivateBus) {
    test::TempDir home;
    // The runtime directory has to belong to the user alone, with mode 0700, as the XDG rules
    // demand.
    std::filesystem::create_directories(home.file("run"));
    ::chmod(home.file("run").c_str(), 0700);
    std::string output;
    // With sh -c, the argument after the script becomes $0, here the path of this binary. The exec
    // makes the inner run's exit status the one that comes back, while 90 marks a keyring daemon
    // that failed to start.
    int status = test::runCommand(
        {"dbus-run-session", "--", "sh", "-c",
         "echo -n testpass | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>\"$HOME/keyring.log\" "
         "|| { echo 'gnome-keyring-daemon did not start'; cat \"$HOME/keyring.log\"; exit 90; }; "
         "exec \"$0\" --gtest_also_run_disabled_tests --gtest_filter='KeychainInSession.*' 2>&1",
         selfPath()},
        &output,
        {{"HOME", home.path()}, {"XDG_RUNTIME_DIR", home.file("run")}, {"XDG_DATA_HOME", home.file("data")},
         {"XDG_CONFIG_HOME", home.file("config")}});
    expectInnerRunPassed(status, output,
                         {"KeychainInSession.DISABLED_StoreUpdateAndRemove",
                          "KeychainInSession.DISABLED_LockedKeyringGivesAbsentWithoutPrompting"});
}

TEST(KeychainSecretStore, NoSecretServiceGivesAbsent) {
    test::TempDir tmp;
    std::string output;
    // The address names a socket that does not exist in the temporary directory, so connecting to
    // the bus fails.
    int status = test::runCommand(
        {selfPath(), "--gtest_also_run_disabled_tests", "--gtest_filter=KeychainNoService.*"}, &output,
        {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + tmp.file("no-bus-here")}});
    expectInnerRunPassed(status, output, {"KeychainNoService.DISABLED_AbsentAndLogged"});
}

TEST(KeychainInSession, DISABLED_StoreUpdateAndRemove) {
    KeychainSecretStore store(kService, "Test device token");
    EXPECT_FALSE(store.data("dev1"));
    // Not there, and known not to be there.
    EXPECT_FALSE(store.lookup("dev1").unavailable);

    // Zero bytes and bytes that are not valid UTF-8 show that the token is kept as binary data:
    // handling it as a C string would cut it at the first byte.
    Bytes token{0x00, 0x01, 0xfe, 0xff, 0x00, 0x7f};
    ASSERT_TRUE(store.set(token, "dev1"));
    EXPECT_EQ(store.data("dev1"), token);
    auto seen = outsideView(kService, "dev1");
    EXPECT_THAT(seen, HasSubstr("label = Test device token"));

    // A second set updates the secret only: one item, the first label.
    KeychainSecretStore relabelled(kService, "Another label");
    Bytes newer(32, 0x5a);
    ASSERT_TRUE(relabelled.set(newer, "dev1"));
    EXPECT_EQ(store.data("dev1"), newer);
    seen = outsideView(kService, "dev1");
    EXPECT_EQ(countOf(seen, "label = "), 1u) << seen;
    EXPECT_THAT(seen, HasSubstr("label = Test device token"));
    // The byte 0x5a is the letter Z, so the new secret is readable in the tool's output.
    EXPECT_THAT(seen, HasSubstr("secret = ZZZZ"));

    // Accounts and services keep items apart.
    ASSERT_TRUE(store.set(view("other"), "dev2"));
    EXPECT_EQ(store.data("dev1"), newer);
    EXPECT_FALSE(KeychainSecretStore("app.norvale.test.elsewhere", "x").data("dev1"));
    auto keys = store.keys();
    ASSERT_TRUE(keys);
    // The order of the keys is not part of what is tested, so they are sorted before comparing.
    std::sort(keys->begin(), keys->end());
    EXPECT_EQ(*keys, (std::vector<std::string>{"dev1", "dev2"}));
    // A service without items gives an empty list, not an empty optional, which stands for a store
    // that could not be asked.
    EXPECT_EQ(KeychainSecretStore("app.norvale.test.elsewhere", "x").keys(), std::vector<std::string>{});

    store.remove("dev1");
    EXPECT_FALSE(store.data("dev1"));
    EXPECT_EQ(countOf(outsideView(kService, "dev1"), "label = "), 0u);
    // Removing an account that is already gone must do no harm, and dev2 must survive both
    // removals.
    store.remove("dev1");
    EXPECT_EQ(store.data("dev2"), Bytes({'o', 't', 'h', 'e', 'r'}));

    // The production names reach the same keyring.
    KeychainSecretStore production(std::string(StateLocation::tokenService), std::string(StateLocation::tokenLabel));
    ASSERT_TRUE(production.set(view("t"), "dev3"));
    // The service and label are spelled out here, so a change to the constants in StateLocation
    // fails this check.
    EXPECT_THAT(outsideView("app.norvale.mac.device-tokens", "dev3"), HasSubstr("label = Ombrelune device token"));
    production.remove("dev3");
}

// Runs last in its session: the keyring stays locked afterwards, since unlocking would need a prompt.
TEST(KeychainInSession, DISABLED_LockedKeyringGivesAbsentWithoutPrompting) {
    KeychainSecretStore store(kService, "Test device token");
    // The secret and the paired device have to be stored before the lock, since writes are refused
    // after it.
    ASSERT_TRUE(store.set(view("kept"), "locked-dev"));
    test::TempDir dir;
    TrustStore trust(dir.file("devices.json"), std::make_shared<KeychainSecretStore>(kService, "Test device token"));
    const Bytes token(32, 3);
    ASSERT_TRUE(trust.add(TrustedDevice{"Paired", "Phone", "ios", "x", {}, {}, "qr"}, token));

    // GLib expects a null error on entry. One variable serves all three calls because each
    // assertion ends the test at the first failure.
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    ASSERT_TRUE(service) << (error ? error->message : "");
    SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_TRUE(collection) << (error ? error->message : "no default collection");
    GList* objects = g_list_append(nullptr, collection);
    // The call returns how many objects it locked, so 1 means the default collection. The list
    // holds no reference of its own, hence the separate unref of the collection below.
    ASSERT_EQ(secret_service_lock_sync(service, objects, nullptr, nullptr, &error), 1)
        << (error ? error->message : "");
    g_list_free(objects);
    g_object_unref(collection);
    g_object_unref(service);

    CapturedLog log;
    EXPECT_FALSE(store.data("locked-dev"));
    // The plain read looks the same as for a missing item; only this flag tells that the secret
    // may still exist.
    EXPECT_TRUE(store.lookup("locked-dev").unavailable);
    EXPECT_FALSE(store.set(view("new"), "locked-dev"));
    // Both replacing an item and creating a new one must fail while the keyring is locked.
    EXPECT_FALSE(store.set(view("new"), "fresh-dev"));
    store.remove("locked-dev");
    EXPECT_THAT(log.text, HasSubstr("locked"));

    // The paired device is not known now, which is not "no longer trusted"; a device that pairs
    // meanwhile is not remembered, since its token could not be kept.
    EXPECT_TRUE(trust.lookupToken("paired").unavailable);
    EXPECT_FALSE(trust.add(TrustedDevice{"fresh-dev", "Tablet", "ipados", "x", {}, {}, "qr"}, token));
    EXPECT_FALSE(trust.device("fresh-dev"));
    EXPECT_EQ(trust.all().size(), 1u);
}

TEST(KeychainNoService, DISABLED_AbsentAndLogged) {
    CapturedLog log;
    KeychainSecretStore store(kService, "Test device token");
    EXPECT_FALSE(store.data("dev1"));
    EXPECT_TRUE(store.lookup("dev1").unavailable);
    EXPECT_FALSE(store.set(view("x"), "dev1"));
    // Without a store to ask, nothing can be called an orphan.
    EXPECT_FALSE(store.keys());
    store.remove("dev1");
    EXPECT_THAT(log.text, HasSubstr("no Secret Service answers"));

    // A device on the list is asked to try again; none can pair.
    test::TempDir dir;
    {
        // The temporary stream is closed at the end of this statement, so the list is on disk
        // before TrustStore opens it. It is written by hand because adding a device fails without
        // a secret store.
        std::ofstream(dir.file("devices.json"))
            << R"([{"id":"dev1","name":"N","platform":"ios","model":"M","pairedAt":"2025-03-01T09:30:00Z",)"
               R"("lastSeen":"2025-03-01T09:30:00Z","pairedWith":"qr"}])";
    }
    TrustStore trust(dir.file("devices.json"), std::make_shared<KeychainSecretStore>(kService, "Test device token"));
    EXPECT_TRUE(trust.lookupToken("dev1").unavailable);
    EXPECT_FALSE(trust.canRemember("dev2"));
    EXPECT_FALSE(trust.add(TrustedDevice{"dev2", "Tablet", "ipados", "x", {}, {}, "qr"}, Bytes(32, 1)));
    // The refused device leaves the list as it was, with the one entry from the file.
    EXPECT_EQ(trust.all().size(), 1u);
}
