// The norvale executable whose device tokens cannot be read for a while: opening the token file fails
// (no access, as when its mode is taken away, or an I/O error) while the test says so.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "kit/Base64.hpp"
#include "support/HostProcess.hpp"

using namespace norvale;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view tryAgainText =
    "This computer couldn’t check its paired devices just now. Try again in a moment.";

// What the device was told when it asked to sign in; both absent when the host closed it unanswered.
struct Answer {
    std::optional<AuthOK> ok;
    std::optional<AuthFail> fail;
    // It was told to wait for the user's approval first.
    bool waited = false;
};

Answer signIn(SerialQueue& client, uint16_t port, const std::string& id,
              const std::function<void(test::Device&)>& auth) {
    test::Device device(client, port, id);
    if (!device.hello()) return {};
    auth(device);
    Answer answer;
    for (;;) {
        auto event = device.events->next(test::Device::Kind::json);
        if (event.kind != test::Device::Kind::json) return answer;
        const auto type = NorvaleJSON::messageType(event.bytes);
        if (type == "auth_wait") answer.waited = true;
        if (type == "auth_ok") answer.ok = NorvaleJSON::decode<AuthOK>(event.bytes);
        if (type == "auth_fail") answer.fail = NorvaleJSON::decode<AuthFail>(event.bytes);
        if (answer.ok || answer.fail) return answer;
    }
}

void expectTryAgain(const Answer& answer, const std::string& what) {
    EXPECT_FALSE(answer.ok) << what << " was told it signed in";
    ASSERT_TRUE(answer.fail) << what << " was not answered";
    EXPECT_EQ(answer.fail->reason, "busy") << what;
    EXPECT_EQ(answer.fail->msg, tryAgainText) << what;
}

Bytes tokenOf(const Answer& answer) { return answer.ok ? base64::decode(answer.ok->token).value() : Bytes{}; }

std::string stateFiles(const fs::path& state) {
    std::string text;
    for (const auto& entry : fs::directory_iterator(state)) {
        std::ifstream in(entry.path(), std::ios::binary);
        text += entry.path().filename().string() + ":" + std::string(std::istreambuf_iterator<char>(in), {}) + "\n";
    }
    return text;
}

}  // namespace

// A device paired before keeps hearing "try again" while its token cannot be read, never that it is
// no longer trusted; a device that pairs meanwhile (by the QR code or by a code) is told to try
// again as well, since its token could not be kept, and the QR code stays as it was. Nothing in the
// state folder is written or set aside. Once the file reads again, the first device signs in, and
// the second pairs with the same code at once and then signs in with the token it was given.
TEST(UnreadableStores, NoPairedDeviceIsLostAndNoPairingIsToldItPairedWithoutAKeptToken) {
    for (int error : {EACCES, EIO}) {
        SCOPED_TRACE(std::strerror(error));
        test::HostProcess host;
        const fs::path state = host.dir.file("state");
        const std::string outage = host.dir.file("outage");
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        host.environment["LD_PRELOAD"] = NORVALE_FAILING_OPEN;
        // The sanitizer's runtime would otherwise insist on being loaded first.
        host.environment["ASAN_OPTIONS"] = std::string(sanitizer ? sanitizer : "") + ":verify_asan_link_order=0";
        host.environment["NORVALE_TEST_FAIL_OPEN_PATH"] = (state / "secrets-devices.json").string();
        host.environment["NORVALE_TEST_FAIL_OPEN_WHILE"] = outage;
        host.environment["NORVALE_TEST_FAIL_OPEN_ERRNO"] = std::to_string(error);
        auto process = host.startLogged({"--auto-approve"});
        SerialQueue client("test.client");
        auto link = host.pairingLink();
        ASSERT_TRUE(link);
        const auto qr = [](ByteView secret) { return [secret](test::Device& d) { d.authQR(secret); }; };
        const auto byToken = [](ByteView token) { return [token](test::Device& d) { d.authToken(token); }; };

        const Bytes phoneToken = tokenOf(signIn(client, link->port, "phone", qr(link->secret)));
        ASSERT_EQ(phoneToken.size(), 32u) << host.logText();
        const auto during = host.pairingLink();
        ASSERT_TRUE(during);
        // The host writes the phone's sign-in after its answer; a later hello's answer comes after that.
        ASSERT_TRUE(test::Device(client, link->port, "settle").hello());
        const std::string before = stateFiles(state);

        std::ofstream{outage};
        // The phone tries again once a second, as a phone app does.
        for (int i = 0; i < 4; ++i) {
            if (i) std::this_thread::sleep_for(std::chrono::seconds(1));
            expectTryAgain(signIn(client, link->port, "phone", byToken(phoneToken)), "the phone");
        }
        expectTryAgain(signIn(client, link->port, "tablet", qr(during->secret)), "a device pairing by QR");
        const auto code = signIn(client, link->port, "laptop", [](test::Device& d) { d.authCode(); });
        expectTryAgain(code, "a device pairing by code");
        EXPECT_FALSE(code.waited) << "the user was asked to approve a device that could not be kept";
        EXPECT_EQ(stateFiles(state), before) << "nothing is written or set aside";
        EXPECT_EQ(host.pairingLink()->secret, during->secret) << "the QR code was spent";
        fs::remove(outage);

        EXPECT_TRUE(signIn(client, link->port, "phone", byToken(phoneToken)).ok) << host.logText();
        const Bytes tabletToken = tokenOf(signIn(client, link->port, "tablet", qr(during->secret)));
        ASSERT_EQ(tabletToken.size(), 32u) << host.logText();
        EXPECT_TRUE(signIn(client, link->port, "tablet", byToken(tabletToken)).ok) << host.logText();
        EXPECT_EQ(host.logText().find("moved the damaged"), std::string::npos) << host.logText();
        EXPECT_EQ(process.signalAndWait(SIGTERM, test::HostProcess::patience), 0) << host.logText();
    }
}
