/*
 * Drives a host server over loopback sockets to check its browser gateway: sign-in through it,
 * what the host reports when it is off, and how a new connection finds room when one address holds
 * its full share. Each test configures a HostFixture, starts it and waits for a fitting snapshot
 * before it goes on, since the gateway's port is only known from there. The outcome is then read
 * from both ends: what the client socket receives and what later snapshots say.
 */
#include <gtest/gtest.h>

#include <asio/read_until.hpp>

#include <asio/connect.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include <filesystem>

#include "kit/NorvaleConnection.hpp"
#include "server/HostServer.hpp"
#include "server/QRFiles.hpp"
#include "support/HostFixture.hpp"
#include "support/TestServers.hpp"

using namespace norvale;
using asio::ip::tcp;

namespace {

using test::HostFixture;

// A browser device: WebSocket through the host's gateway.
class Device : public test::Device {
public:
    Device(SerialQueue& queue, uint16_t port, std::string id, bool commit = true)
        : test::Device(queue, port, std::move(id), commit, Transport::webSocket) {}
};

void gatewayOnAnyPort(AppConfig& c) {
    c.web = true;
    // Port 0 lets the system pick a free port, so no fixed number can clash; the real one is read
    // from the snapshot.
    c.webPort = 0;
}

// Both parts count, because the tests dereference the optional webPort right after this holds.
bool gatewayListening(const ServerSnapshot& s) { return s.webListening && s.webPort; }

TEST(HostServerWeb, BrowserSignsInByQROverTheGatewayAndIsClosedWhenBrowsersAreTurnedOff) {
    HostFixture host(gatewayOnAnyPort);
    host.start();
    ASSERT_TRUE(host.waitFor(gatewayListening));
    const uint16_t webPort = *host.latest().webPort;
    EXPECT_FALSE(host.latest().webError);

    auto browser = std::make_unique<Device>(host.client, webPort, "browser-1");
    ASSERT_TRUE(browser->hello());
    browser->authQR(host.qrSecret());
    ASSERT_TRUE(browser->expect<AuthOK>("auth_ok"));
    EXPECT_TRUE(host.deps.trust->device("browser-1"));

    host.deps.settings->setAllowBrowser(false);
    host.server->updateWebAccess();
    auto notice = browser->expect<Notice>("notice");
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->code, "browser_off");
    EXPECT_EQ(notice->msg, "Browser connections were turned off on this computer.");
    auto bye = browser->expect<Bye>("bye");
    ASSERT_TRUE(bye);
    // The bye itself names no reason; the notice before it has already told the user.
    EXPECT_FALSE(bye->reason);
    EXPECT_TRUE(browser->closes());
    EXPECT_TRUE(host.waitFor([](const ServerSnapshot& s) { return !s.webListening && !s.webPort; }));
}

TEST(HostServerWeb, ALaunchWithoutTheGatewaySaysWhyWhateverTheSetting) {
    HostFixture host;  // launched without the gateway
    host.start();
    const std::string why = "Browser connections are off for this launch (--no-web).";
    ASSERT_TRUE(host.waitFor([&](const ServerSnapshot& s) { return s.webError == why; }));

    // Turning browser access off and on again brings no gateway and keeps the reason.
    for (bool allow : {false, true}) {
        host.deps.settings->setAllowBrowser(allow);
        host.server->updateWebAccess();
        const ServerSnapshot s = host.onHost();
        EXPECT_EQ(s.webError, why) << allow;
        EXPECT_FALSE(s.webListening || s.webPort) << allow;
        EXPECT_TRUE(s.browserPairURL.empty() && s.browserAddress.empty()) << allow;
    }
    // The QR file for apps is still written; just its browser counterpart is absent.
    EXPECT_TRUE(std::filesystem::exists(*host.deps.config.qrFile));
    EXPECT_FALSE(std::filesystem::exists(QRFiles::browserFile(*host.deps.config.qrFile)));
}

TEST(HostServerWeb, UpgradeFromAnAddressAtItsShareClosesItsOldestConnectionNotSignedIn) {
    HostFixture host(gatewayOnAnyPort);
    host.start();
    ASSERT_TRUE(host.waitFor(gatewayListening));
    const uint16_t webPort = *host.latest().webPort;

    asio::io_context io;
    std::vector<tcp::socket> apps;
    for (size_t i = 0; i < HostServer::maxUnsignedPerAddress; ++i) {
        apps.emplace_back(io);
        apps.back().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), host.port));
    }
    // connect() can return before the server has taken the connection up. Without this wait the
    // upgrade could come while the share still has room, and nothing would need closing.
    ASSERT_TRUE(host.waitOnHost(
        [](const ServerSnapshot& s) { return s.sessions.size() == HostServer::maxUnsignedPerAddress; }));

    tcp::socket web(io);
    web.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), webPort));
    const std::string hostField = "127.0.0.1:" + std::to_string(webPort);
    const std::string request = "GET /ws HTTP/1.1\r\nHost: " + hostField +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nOrigin: http://" + hostField + "\r\n\r\n";
    asio::write(web, asio::buffer(request));
    std::string answer;
    std::error_code ec;
    asio::read_until(web, asio::dynamic_buffer(answer), "\r\n\r\n", ec);
    EXPECT_EQ(answer.rfind("HTTP/1.1 101 ", 0), 0u) << answer;

    // The oldest app connection made way, closed without a word; the browser took its place.
    char byte;
    // One byte received would leave ec clear, so eof proves that the host closed without sending
    // anything.
    asio::read(apps.front(), asio::buffer(&byte, 1), ec);
    EXPECT_EQ(ec, asio::error::eof);
    EXPECT_TRUE(host.waitOnHost([](const ServerSnapshot& s) {
        // One session left and one came, so the count stays at the limit, and id 2 in front shows
        // that it was the first that left.
        return s.sessions.size() == HostServer::maxUnsignedPerAddress && s.sessions.front().id == 2;
    }));
}

}  // namespace
