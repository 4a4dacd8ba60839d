/*
 * Runs a real host over loopback connections and checks what devices, the views and the files on
 * disk get to see. HostFixture holds the server, its configuration, its stores and the recorded
 * snapshots, requests and ended approvals; a Device connects, says hello and then signs in by QR
 * secret, token or code. Changes to the configuration or the stores come before start(), and the
 * recorded lists are read under the fixture's mutex because callbacks fill them meanwhile. The
 * mailbox, snapshot and QR file tests at both ends need no server.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <asio/connect.hpp>
#include <asio/read.hpp>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "kit/Base64.hpp"
#include "kit/ClientHandshake.hpp"
#include "kit/Framing.hpp"
#include "kit/NorvaleConnection.hpp"
#include "kit/NorvaleCrypto.hpp"
#include "kit/PairURL.hpp"
#include "server/HostServer.hpp"
#include "server/QRFiles.hpp"
#include "server/SnapshotMailbox.hpp"
#include "trust/FileSecretStore.hpp"
#include "support/CapturedLog.hpp"
#include "support/HostFixture.hpp"
#include "support/LoopbackPeer.hpp"
#include "support/OutOfDescriptors.hpp"
#include "support/TestServers.hpp"

using namespace norvale;
using namespace std::chrono_literals;
using Kind = NorvaleConnection::Event::Kind;
using asio::ip::tcp;

namespace {

const std::string qrText = "This QR code has expired or was already used. Scan the new code on your computer.";

using test::Device;
using test::HostFixture;

ServerSnapshot linked(const std::string& link) {
    ServerSnapshot s;
    s.pairURL = link;
    return s;
}

TEST(SnapshotMailbox, ABurstReachesTheMainQueueAFewTimesASecondEndingWithTheLatest) {
    // A thousand changes in a second, one a millisecond; the main queue takes whenever a delivery is due.
    SnapshotMailbox mailbox;
    const auto t0 = SnapshotMailbox::Clock::time_point() + 1h;
    // When the delivery now on its way is due, or empty when there is none. The loop plays the
    // main queue with invented times, so nothing here waits.
    std::optional<SnapshotMailbox::Clock::time_point> due;
    std::vector<std::string> taken;
    for (int i = 0; i < 1000; ++i) {
        const auto now = t0 + std::chrono::milliseconds(i);
        if (due && now >= *due) {
            taken.push_back(mailbox.take(now).value().pairURL);
            due.reset();
        }
        // put answers with a delay only when a new delivery has to be scheduled. The first is
        // taken at 1 ms, still holding "0"; the put right after it gets the full 250 ms, so the
        // next take falls at 251 ms and finds "250", the change of the millisecond before.
        if (auto delay = mailbox.put(linked(std::to_string(i)), now)) {
            ASSERT_FALSE(due) << "a second delivery while one is on its way, at " << i;
            due = now + *delay;
        }
    }
    // The delivery scheduled at 751 ms is due at 1001 ms, after the last change at 999 ms, so it
    // is still outstanding when the loop ends and has to be taken by hand.
    ASSERT_TRUE(due);
    taken.push_back(mailbox.take(*due).value().pairURL);
    // The first at once, then one per interval, the last with the last change.
    EXPECT_EQ(taken, (std::vector<std::string>{"0", "250", "500", "750", "999"}));
}

TEST(SnapshotMailbox, DropsARepeatAndSendsAChangeAfterQuietAtOnce) {
    SnapshotMailbox mailbox;
    const auto t0 = SnapshotMailbox::Clock::time_point() + 1h;
    const auto zero = SnapshotMailbox::Clock::duration::zero();
    EXPECT_EQ(mailbox.put(linked("a"), t0), zero);
    EXPECT_EQ(mailbox.take(t0 + 1ms)->pairURL, "a");
    EXPECT_EQ(mailbox.put(linked("a"), t0 + 1s), std::nullopt) << "nothing the views show changed";
    EXPECT_EQ(mailbox.put(linked("b"), t0 + 1s), zero) << "quiet for longer than the interval";
    EXPECT_EQ(mailbox.put(linked("c"), t0 + 1s + 1ms), std::nullopt) << "one on its way takes the latest";
    EXPECT_EQ(mailbox.take(t0 + 1s + 10ms)->pairURL, "c");
    // The interval runs from the take at 10 ms, not from the put: 250 ms less the 10 ms passed
    // since then leaves 240 ms.
    EXPECT_EQ(mailbox.put(linked("d"), t0 + 1s + 20ms), 240ms) << "soon after a delivery: the rest of the interval";
}

TEST(HostServer, ChangesWhileTheMainQueueIsBusyReachItOnceWithTheLatest) {
    HostFixture host;
    host.start();
    ASSERT_TRUE(host.waitFor([&](const ServerSnapshot& s) { return s.pairURL == host.qrLink(); }));
    std::promise<void> blocked;
    std::promise<void> release;
    // Holds the main queue inside one job, so that no snapshot can be delivered until release is
    // set. A shared future can be copied, which keeps the closure copyable; a plain future would
    // make it move-only.
    host.main->post([&blocked, done = release.get_future().share()] {
        blocked.set_value();
        done.wait();
    });
    // Only once the job is running is the count below steady; before that, an earlier delivery
    // could still slip in ahead of it.
    blocked.get_future().wait();
    size_t before = 0;
    {
        std::lock_guard lock(host.mutex);
        before = host.snapshots.size();
    }
    for (int i = 0; i < 50; ++i) host.server->rotateQR();
    const std::string last = host.queue.sync([&] { return host.server->snapshot().pairURL; });
    release.set_value();
    ASSERT_TRUE(host.waitFor([&](const ServerSnapshot& s) { return s.pairURL == last; }));
    std::lock_guard lock(host.mutex);
    // One more, not fifty: the rotations share the single delivery that was on its way, and it
    // carries the last link.
    EXPECT_EQ(host.snapshots.size(), before + 1);
}

TEST(HostServer, PairsByQRThenSignsInAgainByToken) {
    HostFixture host;
    host.start();
    auto link = host.qrLink();
    auto url = PairURL::parse(link).value();
    EXPECT_EQ(url.port, host.port);
    EXPECT_EQ(url.addresses, std::vector<std::string>{"192.0.2.7"});
    // The word struct is needed because the function stat hides the type of the same name. The
    // mask below keeps the permission bits only: 0600 lets the owner alone read and write the
    // link, which contains the pairing secret.
    struct stat info{};
    ASSERT_EQ(::stat(host.deps.config.qrFile->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    Bytes token;
    {
        // The phone lives in this block only, so its end of the connection is gone before the same
        // device comes back with its token.
        Device phone(host.client, host.port, "phone-1");
        ASSERT_TRUE(phone.hello());
        phone.authQR(url.secret);
        auto ok = phone.expect<AuthOK>("auth_ok");
        ASSERT_TRUE(ok);
        token = base64::decode(ok->token).value();
        // The host must prove itself too: its proof is checked with the QR secret and the phone's
        // own transcript hash, so an answer made for another connection would not pass.
        EXPECT_TRUE(NorvaleCrypto::verifyProof(base64::decode(ok->proof.value()).value(), url.secret,
                                               phone.keys.transcriptHash, NorvaleRole::host));
        EXPECT_TRUE(host.deps.trust->device("phone-1"));
        // The device has to be on disk by the time it is told it paired; otherwise a restart right
        // after could forget it.
        std::ifstream devices(host.dir.file("devices.json"));
        EXPECT_NE(std::string(std::istreambuf_iterator<char>(devices), {}).find("phone-1"), std::string::npos);
        // The secret was used up: the file shows a new one, and the old one no longer pairs.
        EXPECT_TRUE(test::waitUntil([&] { return host.qrLink() != link; }));
        EXPECT_NE(host.qrSecret(), url.secret);

        Device other(host.client, host.port, "phone-2");
        ASSERT_TRUE(other.hello());
        other.authQR(url.secret);
        auto fail = other.expect<AuthFail>("auth_fail");
        ASSERT_TRUE(fail);
        EXPECT_EQ(fail->reason, "bad_proof");
        EXPECT_EQ(fail->msg, qrText);
        EXPECT_TRUE(other.closes());
        EXPECT_TRUE(host.waitFor([](const ServerSnapshot& s) { return s.authenticated().size() == 1; }));
    }

    // The id differs in case from the one that paired, yet the token is accepted: ids match
    // without regard to case.
    Device again(host.client, host.port, "PHONE-1");
    ASSERT_TRUE(again.hello());
    again.authToken(token);
    auto ok = again.expect<AuthOK>("auth_ok");
    ASSERT_TRUE(ok);
    EXPECT_EQ(base64::decode(ok->token).value(), token);
    EXPECT_TRUE(NorvaleCrypto::verifyProof(base64::decode(ok->proof.value()).value(), token,
                                           again.keys.transcriptHash, NorvaleRole::host));
    EXPECT_TRUE(again.expect<HostState>("state"));
}

TEST(HostServer, RefusesWrongProofs) {
    HostFixture host;
    host.start();
    Bytes token = host.trustDevice("known");
    struct Case {
        std::string id;
        std::function<void(Device&)> auth;
        std::string reason;
        std::string msg;
    };
    // The first two cases split the pair: a trusted id with a wrong token, then a valid token
    // under an id it was not issued to. Both get the same answer.
    std::vector<Case> cases = {
        {"known", [](Device& d) { d.authToken(NorvaleCrypto::randomBytes(32)); }, "unknown_device",
         "This computer no longer trusts this device. Pair again."},
        {"stranger", [&](Device& d) { d.authToken(token); }, "unknown_device",
         "This computer no longer trusts this device. Pair again."},
        {"new", [](Device& d) { d.authQR(NorvaleCrypto::randomBytes(32)); }, "bad_proof", qrText},
        {"new", [](Device& d) { d.send(R"({"t":"auth","method":7})"); }, "bad_proof", "Unknown sign-in method."},
        // Committed to a code but no reveal: refused before anyone is asked.
        {"new", [](Device& d) { d.send(R"({"t":"auth","method":"code"})"); }, "bad_proof",
         "The pairing code check failed. Try pairing again, or scan the QR code on your computer."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.msg);
        Device device(host.client, host.port, c.id);
        ASSERT_TRUE(device.hello());
        c.auth(device);
        auto fail = device.expect<AuthFail>("auth_fail");
        ASSERT_TRUE(fail);
        EXPECT_EQ(fail->reason, c.reason);
        EXPECT_EQ(fail->msg, c.msg);
        EXPECT_TRUE(device.closes());
    }
    std::lock_guard lock(host.mutex);
    EXPECT_TRUE(host.requests.empty());
}

// The sanitizer build checks a type the first time it is used (here when a connection reaches the
// peer's end of stream) through a pipe of its own, which cannot be made without descriptors: a
// device leaves once before they run out. It only says hello, so nothing is read.
void leaveOnceBeforeDescriptorsRunOut(HostFixture& host) {
    {
        Device early(host.client, host.port, "early");
        ASSERT_TRUE(early.hello());
    }
    ASSERT_TRUE(host.waitOnHost([](const ServerSnapshot& s) { return s.sessions.empty(); }));
}

// A device that says hello and then asks to sign in with `token` while the host has no descriptor
// left: what it is told before the host closes it.
std::optional<AuthFail> signInWithoutDescriptors(HostFixture& host, const std::string& id, ByteView token) {
    // Connecting and the hello need descriptors, so both come before they run out.
    Device device(host.client, host.port, id);
    if (!device.hello()) return std::nullopt;
    std::optional<AuthFail> fail;
    {
        // Descriptors are missing only inside this block: the answer must arrive during the
        // shortage, while the close is awaited after it.
        test::OutOfDescriptors none;
        device.authToken(token);
        fail = device.expect<AuthFail>("auth_fail");
    }
    EXPECT_TRUE(device.closes());
    return fail;
}

// A paired device is not told it is no longer trusted because the host cannot read its stores for a
// moment (no descriptor left): it is asked to try again, nothing is rewritten, and once descriptors
// are back the same device signs in. Either store may be the one that cannot be read.
TEST(HostServer, APairedDeviceIsAskedToTryAgainWhileTheStoresCannotBeRead) {
    for (bool listUnread : {false, true}) {
        SCOPED_TRACE(listUnread ? "the device list" : "the token file");
        HostFixture host;
        std::vector<std::pair<std::string, Bytes>> paired;
        for (const char* id : {"phone-1", "phone-2", "tablet"}) paired.emplace_back(id, host.trustDevice(id));
        if (listUnread) {
            // A store made while out of descriptors, as at a start under a low limit: its list is unread.
            auto secrets = std::make_shared<FileSecretStore>(host.dir.file("secrets-devices.json"));
            test::OutOfDescriptors none;
            host.deps.trust = std::make_shared<TrustStore>(host.dir.file("devices.json"), secrets);
        }
        host.start();
        const auto files = [&] {
            std::string text;
            for (const char* name : {"devices.json", "secrets-devices.json"}) {
                std::ifstream in(host.dir.file(name));
                text += std::string(std::istreambuf_iterator<char>(in), {}) + "|";
            }
            return text;
        };
        const std::string before = files();

        leaveOnceBeforeDescriptorsRunOut(host);
        for (const auto& [id, token] : paired) {
            auto fail = signInWithoutDescriptors(host, id, token);
            ASSERT_TRUE(fail);
            EXPECT_EQ(fail->reason, "busy");
            EXPECT_EQ(fail->msg, "This computer couldn’t check its paired devices just now. Try again in a moment.");
        }
        EXPECT_EQ(files(), before);
        // A .corrupt copy would mean that a store which could not be read for a moment was treated
        // as a damaged one.
        EXPECT_FALSE(std::filesystem::exists(host.dir.file("devices.json.corrupt")));
        EXPECT_FALSE(std::filesystem::exists(host.dir.file("secrets-devices.json.corrupt")));

        for (const auto& [id, token] : paired) EXPECT_TRUE(host.signedInByToken(id, token)) << id;
        // All three are remembered, also in the run that started with its list unread, so the list
        // was read later instead of being taken as empty.
        EXPECT_EQ(host.deps.trust->all().size(), 3u);
    }
}

// A device that keeps retrying while the stores cannot be read keeps being asked to try again: the
// host's own trouble does not use up what its address may ask.
TEST(HostServer, ADeviceRetryingWhileTheStoresCannotBeReadKeepsHearingTryAgain) {
    HostFixture host([](AppConfig& c) {
        // Two hellos per address, one more every 16 s: without the refunds the third try is refused.
        c.handshakeBurst = 8;
        // The 8 units of burst pay for two hellos, so one costs 4; at 4 s a unit that is the 16 s
        // above.
        c.handshakeInterval = 4;
    });
    const Bytes token = host.trustDevice("phone");
    host.start();
    leaveOnceBeforeDescriptorsRunOut(host);
    // The pauses add up to 3.6 s, far less than the 16 s in which one hello is regained, so six
    // tries cannot pass on the refill.
    for (int attempt = 0; attempt < 6; ++attempt) {
        SCOPED_TRACE(attempt);
        auto fail = signInWithoutDescriptors(host, "phone", token);
        ASSERT_TRUE(fail);
        EXPECT_EQ(fail->reason, "busy");
        // The device waits a moment before it tries again.
        std::this_thread::sleep_for(600ms);
    }
    EXPECT_TRUE(host.signedInByToken("phone", token));
}

// A secret store that keeps nothing while told so, as a keyring that refuses a write.
class RefusingSecrets : public SecretStore {
public:
    explicit RefusingSecrets(std::filesystem::path file) : kept_(std::move(file)) {}
    std::optional<Bytes> data(const std::string& key) override { return kept_.data(key); }
    Lookup lookup(const std::string& key) override { return kept_.lookup(key); }
    // The flag is tested first, so a refused write never reaches the file, while reads and
    // removals go on as usual.
    bool set(ByteView secret, const std::string& key) override { return !refusing && kept_.set(secret, key); }
    void remove(const std::string& key) override { kept_.remove(key); }

    // Atomic because the test flips it while the host may be using the store on its own queue.
    std::atomic<bool> refusing{false};

private:
    FileSecretStore kept_;
};

// A pairing whose token is not kept is never told it paired: it is asked to try again, no device is
// remembered, and neither the QR code nor the device's try is spent, so the same code pairs the
// device at once when tokens are kept again. The same for a code pairing that the user approved.
TEST(HostServer, APairingWhoseTokenIsNotKeptIsAskedToTryAgainAndSpendsNothing) {
    HostFixture host([](AppConfig& c) {
        c.autoApprove = true;
        // Two hellos per address: the refused pairings must not use them up.
        c.handshakeBurst = 8;
    });
    auto secrets = std::make_shared<RefusingSecrets>(host.dir.file("secrets-devices.json"));
    host.deps.trust = std::make_shared<TrustStore>(host.dir.file("devices.json"), secrets);
    host.start();
    const Bytes secret = host.qrSecret();
    const std::pair<std::string, std::function<void(Device&)>> pairings[] = {
        {"phone", [&](Device& d) { d.authQR(secret); }}, {"tablet", [](Device& d) { d.authCode(); }}};
    // ASSERT_TRUE returns from the enclosing function, so in here a failure ends this call of
    // pairEach and not the test. The device lives for one turn of the loop, which gives every
    // pairing a new connection.
    const auto pairEach = [&](const std::function<void(const std::string& id, Device&)>& check) {
        for (const auto& [id, auth] : pairings) {
            SCOPED_TRACE(id);
            Device device(host.client, host.port, id);
            ASSERT_TRUE(device.hello());
            auth(device);
            check(id, device);
        }
    };

    secrets->refusing = true;
    // Two rounds of two pairings make four refused hellos, already twice the allowance of two; the
    // two pairings that follow pass only if those were given back.
    for (int i = 0; i < 2; ++i)
        pairEach([](const std::string&, Device& device) {
            auto fail = device.expect<AuthFail>("auth_fail");
            ASSERT_TRUE(fail);
            EXPECT_EQ(fail->reason, "busy");
            EXPECT_EQ(fail->msg, "This computer couldn’t check its paired devices just now. Try again in a moment.");
            EXPECT_TRUE(device.closes());
        });
    EXPECT_TRUE(host.deps.trust->all().empty());
    EXPECT_EQ(host.qrSecret(), secret);

    secrets->refusing = false;
    pairEach([&](const std::string& id, Device& device) {
        auto ok = device.expect<AuthOK>("auth_ok");
        ASSERT_TRUE(ok);
        EXPECT_EQ(host.deps.trust->token(id), base64::decode(ok->token));
    });
    EXPECT_TRUE(test::waitUntil([&] { return host.qrSecret() != secret; })) << "the code pairs one device only";
}

TEST(HostServer, AWrongQRProofLeavesTheLinksOnShowAlone) {
    HostFixture host;
    // Each publication of the links reads the addresses once, and each reading differs: a republish
    // would show in the count and in the file.
    auto reads = std::make_shared<std::atomic<int>>(0);
    // The closure shares ownership of the counter: reads is declared after host and so is
    // destroyed before it, and the host may still ask for addresses then.
    host.deps.addresses = [reads] { return std::vector<std::string>{"198.51.100." + std::to_string(++*reads)}; };
    host.start();
    host.queue.sync([] {});  // every publication of the start is done
    auto link = host.qrLink();
    int before = reads->load();
    for (int i = 0; i < 3; ++i) {
        Device device(host.client, host.port, "guesser");
        ASSERT_TRUE(device.hello());
        device.authQR(NorvaleCrypto::randomBytes(32));
        auto fail = device.expect<AuthFail>("auth_fail");
        ASSERT_TRUE(fail);
        EXPECT_EQ(fail->reason, "bad_proof");
        EXPECT_TRUE(device.closes());
    }
    // Lets work queued by the three refusals finish, so that a late republish would be counted
    // below.
    host.queue.sync([] {});
    EXPECT_EQ(reads->load(), before);
    EXPECT_EQ(host.qrLink(), link);
}

TEST(HostServer, PairsByCommittedCodeWithAutoApprove) {
    HostFixture host([](AppConfig& c) { c.autoApprove = true; });
    host.start();
    Device phone(host.client, host.port, "tablet");
    ASSERT_TRUE(phone.hello());
    phone.authCode();
    EXPECT_TRUE(phone.expect<AuthWait>("auth_wait"));
    auto ok = phone.expect<AuthOK>("auth_ok");
    ASSERT_TRUE(ok);
    // The QR and token answers carry a proof made with a secret both sides know; a code pairing
    // starts without one, so there is no proof.
    EXPECT_FALSE(ok->proof);
    EXPECT_EQ(host.deps.trust->token("tablet"), base64::decode(ok->token));
    EXPECT_EQ(host.deps.trust->device("tablet")->pairedWith, "code");
    // auth_ok can reach the phone before the end of the approval reaches the recorded list, hence
    // the wait.
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard lock(host.mutex);
        return !host.ended.empty();
    }));
    std::lock_guard lock(host.mutex);
    ASSERT_EQ(host.requests.size(), 1u);
    // The code shown on the computer must be the one the phone works out from its own keys;
    // comparing the two is what the user relies on.
    EXPECT_EQ(host.requests[0].sas, phone.keys.formattedSAS());
    EXPECT_FALSE(host.requests[0].outdatedApp);
    EXPECT_EQ(host.requests[0].deviceName, "Test Phone");
    EXPECT_EQ(host.ended, std::vector<int64_t>{host.requests[0].id});
}

TEST(HostServer, LegacyCodeIsMarkedOutdatedAndCanBeDeclined) {
    HostFixture host;
    host.start();
    // A device built with false pairs by the older code exchange, which the host still accepts but
    // marks as outdated in the request.
    Device phone(host.client, host.port, "old-phone", false);
    ASSERT_TRUE(phone.hello());
    phone.authCode();
    EXPECT_TRUE(phone.expect<AuthWait>("auth_wait"));
    ASSERT_TRUE(host.waitFor([](const ServerSnapshot& s) {
        return s.sessions.size() == 1 && s.sessions[0].phase == SessionSnapshot::Phase::awaitingApproval;
    }));
    ApprovalRequest request;
    {
        std::lock_guard lock(host.mutex);
        ASSERT_EQ(host.requests.size(), 1u);
        // Copied so that the mutex is free again before decide and the waits below; the host's
        // callbacks need it to record what happens.
        request = host.requests[0];
    }
    EXPECT_TRUE(request.outdatedApp);
    EXPECT_EQ(request.sas, phone.keys.formattedSAS());
    // A second sign-in record during the wait is ignored.
    phone.send(R"({"t":"auth","method":"token","proof":"AAAA"})");
    host.server->decide(request.id, false);
    // Had the token record been acted on, the answer would be another refusal than denied.
    auto fail = phone.expect<AuthFail>("auth_fail");
    ASSERT_TRUE(fail);
    EXPECT_EQ(fail->reason, "denied");
    EXPECT_EQ(fail->msg, "The request was declined on the computer.");
    EXPECT_TRUE(host.waitFor([](const ServerSnapshot& s) { return s.sessions.empty(); }));
}

TEST(HostServer, ApprovalTimesOutAndIsNeverIdle) {
    HostFixture host([](AppConfig& c) {
        // The approval may wait five times as long as the idle limit. If waiting counted as idle,
        // the session would end at 0.5 and never reach the timeout answer.
        c.approvalTimeout = 2.5;
        c.idleTimeout = 0.5;
    });
    host.start();
    Device phone(host.client, host.port, "slow", false);
    ASSERT_TRUE(phone.hello());
    phone.authCode();
    EXPECT_TRUE(phone.expect<AuthWait>("auth_wait"));
    auto fail = phone.expect<AuthFail>("auth_fail");
    ASSERT_TRUE(fail);
    EXPECT_EQ(fail->reason, "timeout");
    EXPECT_EQ(fail->msg, "No one approved the request on the computer in time.");
    // The end of the approval reaches the views through the main queue, after the device's answer.
    EXPECT_TRUE(test::waitUntil([&] {
        std::lock_guard lock(host.mutex);
        return !host.ended.empty();
    }));
    std::lock_guard lock(host.mutex);
    ASSERT_EQ(host.requests.size(), 1u);
    EXPECT_EQ(host.ended, std::vector<int64_t>{host.requests[0].id});
}

TEST(HostServer, FifthSignInIsBusyAndNewestSessionOfADeviceWins) {
    HostFixture host;
    host.start();
    std::vector<std::unique_ptr<Device>> devices;
    std::vector<Bytes> tokens;
    // All five devices are trusted but only four sign in, so the fifth holds a valid token and can
    // fail only for want of room.
    for (int i = 0; i < 5; ++i) tokens.push_back(host.trustDevice("dev-" + std::to_string(i)));
    for (int i = 0; i < 4; ++i) devices.push_back(host.signedInByToken("dev-" + std::to_string(i), tokens[i]));

    Device fifth(host.client, host.port, "dev-4");
    ASSERT_TRUE(fifth.hello());
    fifth.authToken(tokens[4]);
    auto fail = fifth.expect<AuthFail>("auth_fail");
    ASSERT_TRUE(fail);
    EXPECT_EQ(fail->reason, "busy");
    EXPECT_EQ(fail->msg, "This computer already has 4 devices connected. Disconnect one and try again.");

    // Below the limit, a reconnect of the same device replaces its older session.
    devices.pop_back();
    // Sessions are numbered from 1 in the order they connect, so 4 is dev-3, whose own end was
    // just dropped; this makes sure that the host lets it go too and three remain.
    host.server->disconnect(4);
    ASSERT_TRUE(host.waitFor([](const ServerSnapshot& s) { return s.authenticated().size() == 2 + 1; }));
    auto again = host.signedInByToken("DEV-0", tokens[0]);
    auto bye = devices[0]->expect<Bye>("bye");
    ASSERT_TRUE(bye);
    EXPECT_EQ(bye->reason, "replaced");
    EXPECT_TRUE(devices[0]->closes());
    EXPECT_TRUE(host.waitFor([](const ServerSnapshot& s) { return s.authenticated().size() == 3; }));
}

TEST(HostServer, AnAddressKeepsItsNewestFourConnectionsNotSignedInAndIdsKeepGrowing) {
    HostFixture host;
    host.start();
    asio::io_context io;
    std::vector<tcp::socket> sockets;
    for (size_t i = 0; i < HostServer::maxLiveSessions; ++i) {
        sockets.emplace_back(io);
        sockets.back().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), host.port));
    }
    // Sixteen connections arrive and four stay, so the oldest survivor is number 16 - 4 + 1 = 13.
    ASSERT_TRUE(host.waitOnHost([](const ServerSnapshot& s) {
        return s.sessions.size() == HostServer::maxUnsignedPerAddress && s.sessions.front().id == 13;
    }));
    auto first = host.onHost().sessions.front();
    EXPECT_EQ(first.name, "New device");
    EXPECT_EQ(first.phase, SessionSnapshot::Phase::connecting);
    EXPECT_EQ(first.deviceID, "");

    // The older ones were closed without a word.
    for (size_t i = 0; i + HostServer::maxUnsignedPerAddress < sockets.size(); ++i) {
        char byte;
        std::error_code ec;
        // End of stream without a byte read shows that the host closed in order and sent nothing
        // first; a byte would leave ec clear.
        asio::read(sockets[i], asio::buffer(&byte, 1), ec);
        EXPECT_EQ(ec, asio::error::eof) << i;
    }
    Device late(host.client, host.port, "late");
    EXPECT_TRUE(late.hello());
    // Number 17, although only a few sessions are live: a freed id is not handed out again, so a
    // request meant for an old session cannot hit a new one.
    EXPECT_TRUE(host.waitOnHost([](const ServerSnapshot& s) { return !s.sessions.empty() && s.sessions.back().id == 17; }));
}

TEST(HostServer, ThrottleRefusesAnAddressPastItsShareAndAnswersAnother) {
    HostFixture host([](AppConfig& c) {
        // Each address gets two hellos at once; a third would wait 16 s, far over the 5 s a hello may be held.
        c.handshakeBurst = 8;
        c.handshakeInterval = 4;
    });
    host.start();
    Device first(host.client, host.port, "a");
    ASSERT_TRUE(first.hello());
    Device second(host.client, host.port, "b");
    ASSERT_TRUE(second.hello());
    Device third(host.client, host.port, "c");
    third.sendHello();
    // next gives the close when that comes instead of a plain frame, so the third hello got no
    // answer at all.
    EXPECT_EQ(third.events->next(Kind::plain).kind, Kind::closed);

    // Another loopback address counts as another client, with an allowance of its own, though the
    // first has used up its share.
    test::LoopbackPeer other("127.0.0.2", host.port);
    ASSERT_TRUE(other.connected());
    ClientHandshake hello("d", "Other", "ios", "iPhone15,2", "1.0", EphemeralKeyPair(), NorvaleCrypto::randomBytes(32),
                          NorvaleCrypto::randomBytes(32));
    auto framed = Framing::encode(hello.helloData);
    ASSERT_TRUE(other.send(std::string(framed.begin(), framed.end())));
    EXPECT_TRUE(other.answered());
}

TEST(HostServer, EndsIdleSessionsByPhase) {
    HostFixture host([](AppConfig& c) { c.idleTimeout = 0.5; });
    host.start();
    Bytes token = host.trustDevice("idle");
    auto signedIn = host.signedInByToken("idle", token);
    // Connects but never says hello, so the idle limit is checked before sign-in as well as after
    // it.
    Device silent(host.client, host.port, "silent");
    auto bye = signedIn->expect<Bye>("bye");
    ASSERT_TRUE(bye);
    EXPECT_EQ(bye->reason, "idle");
    EXPECT_TRUE(signedIn->closes());
    auto e = silent.events->next(Kind::closed);
    EXPECT_EQ(e.kind, Kind::closed);
}

TEST(HostServer, RevokeDisconnectAndStopSayGoodbye) {
    HostFixture host;
    host.start();
    Bytes a = host.trustDevice("revoked"), b = host.trustDevice("kicked"), c = host.trustDevice("stays");
    auto revoked = host.signedInByToken("revoked", a);
    auto kicked = host.signedInByToken("kicked", b);
    auto stays = host.signedInByToken("stays", c);
    // Same id as the revoked device, past the hello but not signed in: revoking has to end this
    // connection as well.
    Device pending(host.client, host.port, "revoked");
    ASSERT_TRUE(pending.hello());

    host.server->revoke("REVOKED");
    EXPECT_EQ(revoked->expect<Bye>("bye")->reason, "revoked");
    EXPECT_TRUE(pending.closes());
    EXPECT_TRUE(test::waitUntil([&] { return !host.deps.trust->device("revoked"); }));

    // Session 2 is kicked, the second to connect. A plain disconnect sends a bye without a reason,
    // unlike revoking or stopping.
    host.server->disconnect(2);
    auto bye = kicked->expect<Bye>("bye");
    ASSERT_TRUE(bye);
    EXPECT_FALSE(bye->reason);

    ASSERT_TRUE(std::filesystem::exists(*host.deps.config.qrFile));
    std::promise<void> done;
    host.server->stop([&] { done.set_value(); });
    EXPECT_EQ(stays->expect<Bye>("bye")->reason, "host_quit");
    EXPECT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
    // A stopped host leaves no link behind that opens nothing.
    EXPECT_FALSE(std::filesystem::exists(*host.deps.config.qrFile));
    EXPECT_FALSE(std::filesystem::exists(QRFiles::browserFile(*host.deps.config.qrFile)));
}

TEST(HostServer, BadFramesCloseOnlyTheirOwnConnection) {
    HostFixture host;
    host.start();
    Bytes token = host.trustDevice("good");
    auto good = host.signedInByToken("good", token);

    // Each fault gets a new connection: bytes that are no message, a sealed record that is no
    // auth, a repeated hello, and video and audio ahead of sign-in.
    std::vector<std::function<void(Device&)>> faults = {
        [](Device& d) { d.connection->sendPlain(toBytes("not json")); },
        [](Device& d) {
            ASSERT_TRUE(d.hello());
            d.connection->sendJSON(toBytes(R"({"t":"hello"})"));  // sealed, not "auth"
        },
        [](Device& d) {
            ASSERT_TRUE(d.hello());
            d.sendHello();  // a second hello
        },
        [](Device& d) {
            ASSERT_TRUE(d.hello());
            d.connection->sendVideo(VideoHeader{}, toBytes("jpeg"));  // media before sign-in
        },
        [](Device& d) {
            ASSERT_TRUE(d.hello());
            d.connection->sendAudio(AudioHeader{}, toBytes("pcm!"));
        },
    };
    for (size_t i = 0; i < faults.size(); ++i) {
        SCOPED_TRACE(i);
        Device bad(host.client, host.port, "bad");
        faults[i](bad);
        EXPECT_TRUE(bad.closes());
    }
    good->send(R"({"t":"ping","id":7,"ts":1.5})");
    auto pong = good->expect<Pong>("pong");
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->id, 7);
    EXPECT_TRUE(host.waitFor([](const ServerSnapshot& s) { return s.sessions.size() == 1; }));
}

TEST(HostServer, UnsupportedVersionGetsThePlainError) {
    HostFixture host;
    host.start();
    Device old(host.client, host.port, "old");
    auto hello = ClientHello::make("old", "Old", "ios", "x", "0.1", EphemeralKeyPair().publicKey(),
                                   NorvaleCrypto::randomBytes(32), std::nullopt, 9);
    old.connection->sendPlain(NorvaleJSON::encode(hello));
    auto answer = old.events->next(Kind::plain);
    // The refusal comes as a plain frame, since no keys were agreed that could seal it.
    ASSERT_EQ(answer.kind, Kind::plain);
    EXPECT_EQ(NorvaleJSON::messageType(answer.bytes), "error");
    EXPECT_TRUE(old.closes());
    EXPECT_TRUE(host.waitFor([](const ServerSnapshot& s) { return s.sessions.empty(); }));
}

TEST(HostServer, FallsBackToAnyPortWhenTaken) {
    asio::io_context io;
    // Port 0 lets the system choose a free port, and the open acceptor keeps it taken for the
    // whole test, so the clash is certain without a fixed number.
    tcp::acceptor taken(io, tcp::endpoint(tcp::v6(), 0));
    uint16_t busyPort = taken.local_endpoint().port();
    HostFixture host([&](AppConfig& c) { c.port = busyPort; });
    host.start();
    auto s = host.latest();
    ASSERT_TRUE(s.port);
    EXPECT_NE(*s.port, busyPort);
    // Falling back is not an error to the views, but the link has to name the port really in use,
    // not the configured one.
    EXPECT_FALSE(s.error);
    EXPECT_EQ(PairURL::parse(s.pairURL)->port, *s.port);
}

TEST(HostServer, PublicationsReadTheAddressesOnce) {
    HostFixture host;
    auto calls = std::make_shared<std::atomic<int>>(0);
    // Every call gives a new address, so a publication that read them once for the link and again
    // for the snapshot would show two different lists.
    host.deps.addresses = [calls] { return std::vector<std::string>{"198.51.100." + std::to_string(++*calls)}; };
    host.start();
    host.server->rotateQR();
    ASSERT_TRUE(host.waitFor([](const ServerSnapshot& s) { return !s.addresses.empty(); }));
    for (int i = 0; i < 3; ++i) {
        // The file and the snapshot arrive by separate ways, so the comparison waits until both
        // show the same link.
        ASSERT_TRUE(test::waitUntil([&] { return host.qrLink() == host.latest().pairURL; }));
        auto s = host.latest();
        EXPECT_EQ(PairURL::parse(s.pairURL)->addresses, s.addresses);
        host.server->rotateQR();
        ASSERT_TRUE(host.waitFor([&](const ServerSnapshot& n) { return n.pairURL != s.pairURL; }));
    }
}

TEST(HostServer, CursorFollowsThePointerOnTheSessionsDisplay) {
    HostFixture host;
    auto pointer = std::make_shared<std::atomic<double>>(1919);
    host.deps.pointerLocation = [pointer] { return std::optional<Point>(Point{pointer->load(), 540}); };
    host.start();
    Bytes token = host.trustDevice("cursor");
    auto device = host.signedInByToken("cursor", token);
    auto cursor = device->expect<CursorPosition>("cursor");
    ASSERT_TRUE(cursor);
    // 1919 on a display 1920 wide is 0.99948, sent rounded to four places as 0.9995; 540 of 1080
    // is 0.5.
    EXPECT_DOUBLE_EQ(cursor->x, 0.9995);
    EXPECT_DOUBLE_EQ(cursor->y, 0.5);
    *pointer = 0;
    cursor = device->expect<CursorPosition>("cursor");
    ASSERT_TRUE(cursor);
    EXPECT_DOUBLE_EQ(cursor->x, 0);
}

TEST(SnapshotRecords, PhaseRawValuesAndAuthenticated) {
    for (auto raw : {"connecting", "awaitingApproval", "connected"})
        EXPECT_EQ(SessionSnapshot::rawValue(SessionSnapshot::phaseFromRawValue(raw).value()), raw);
    EXPECT_FALSE(SessionSnapshot::phaseFromRawValue("Connected"));
    auto snapshot = ServerSnapshot::empty();
    // Three default sessions, of which one is made connected; authenticated() must pick that one
    // out by its phase, and the id 9 proves which it was.
    snapshot.sessions.resize(3);
    snapshot.sessions[1].phase = SessionSnapshot::Phase::connected;
    snapshot.sessions[1].id = 9;
    ASSERT_EQ(snapshot.authenticated().size(), 1u);
    EXPECT_EQ(snapshot.authenticated()[0].id, 9);
    EXPECT_EQ(QRFiles::browserFile("/tmp/qr.txt"), "/tmp/qr.txt.web");
}

TEST(QRFiles, EveryFailedWriteIsAnErrorNamingTheFile) {
    test::TempDir dir;
    const std::filesystem::path missing = dir.file("gone/qr.txt");
    test::CapturedLog log;
    EXPECT_FALSE(QRFiles::write(missing, "norvale://a", std::string("http://b")));
    EXPECT_FALSE(QRFiles::write(missing, "norvale://a", std::nullopt));
    size_t appErrors = 0, pos = 0;
    // The colon right after the name keeps messages about the .web file from matching. Each write
    // fails once on the app link, which makes two; only the first has a browser link to fail on.
    const std::string named = "cannot write the pairing link to " + missing.string() + ":";
    while ((pos = log.text.find(named, pos)) != std::string::npos) ++appErrors, ++pos;
    EXPECT_EQ(appErrors, 2u) << log.text;
    EXPECT_NE(log.text.find("cannot write the pairing link to " + missing.string() + ".web:"), std::string::npos);

    const std::filesystem::path qr = dir.file("qr.txt");
    EXPECT_TRUE(QRFiles::write(qr, "norvale://a", std::string("http://b")));
    EXPECT_TRUE(std::filesystem::exists(QRFiles::browserFile(qr)));
    QRFiles::remove(qr);
    EXPECT_FALSE(std::filesystem::exists(qr));
    EXPECT_FALSE(std::filesystem::exists(QRFiles::browserFile(qr)));
}

}  // namespace
