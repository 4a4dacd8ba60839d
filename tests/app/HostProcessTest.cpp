// The norvale executable as a child process, with its state in a temporary folder and no display.
#include <gtest/gtest.h>
#include <cairo.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "kit/Base64.hpp"
#include "kit/ClientMessage.hpp"
#include "kit/NorvaleCrypto.hpp"
#include "support/HostProcess.hpp"

using namespace norvale;
using namespace std::chrono_literals;

namespace {

// The signals the process holds back, from /proc.
unsigned long long blockedSignals(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigBlk:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
    return 0;
}

bool holdsBack(int pid, int signal) { return (blockedSignals(pid) >> (signal - 1)) & 1; }

// A 64x32 image: left half red, right half blue.
void writePattern(const std::string& path) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 64, 32);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, 0, 0, 32, 32);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_rectangle(cr, 32, 0, 32, 32);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
}

std::vector<nlohmann::json> recorded(const std::string& path) {
    std::vector<nlohmann::json> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) lines.push_back(nlohmann::json::parse(line, nullptr, false));
    return lines;
}

}  // namespace

TEST(HostProcess, SignalsWaitForTheMainQueueAndEndTheHostWithStatusZero) {
    for (int signal : {SIGTERM, SIGINT}) {
        test::HostProcess host;
        auto process = host.start();
        // Sent as soon as the process holds the signals back, usually long before it is running.
        ASSERT_TRUE(test::waitUntil([&] { return !process.running() || holdsBack(process.pid(), signal); },
                                    test::HostProcess::patience));
        ASSERT_TRUE(process.running());
        EXPECT_EQ(process.signalAndWait(signal, test::HostProcess::patience), 0) << "signal " << signal;
    }
}

TEST(HostProcess, LogsItsStartAndStopsInOrderOnSigterm) {
    test::HostProcess host;
    auto process = host.startLogged();
    ASSERT_TRUE(test::waitUntil(
        [&] { return host.logText().find("started (isolated state: true)") != std::string::npos; },
        test::HostProcess::patience))
        << host.logText();
    EXPECT_EQ(process.signalAndWait(SIGTERM, test::HostProcess::patience), 0) << host.logText();
    const std::string log = host.logText();
    EXPECT_NE(log.find("stopping on signal 15"), std::string::npos);
    // Without a system bus (as here) the power lines are notices, each said once, not errors. (An
    // assertion is only asked for on mains power, so that line may be missing.)
    auto count = [&](const std::string& line) {
        size_t n = 0;
        for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("norvale[services] notice: power source: no system bus"), 1u) << log;
    EXPECT_LE(count("norvale[services] notice: power assertion: no system bus"), 1u) << log;
    EXPECT_EQ(count("error: power"), 0u) << log;
}

TEST(HostProcess, RefusesABadCommandLineWithStatusTwo) {
    test::HostProcess host;
    auto process = host.start({"--input-sink", "bogus"});
    EXPECT_EQ(process.waitExit(test::HostProcess::patience), 2);
}

// Paths the run cannot do without are checked before the host starts, not found out by a host
// that streams nothing or never writes its link.
TEST(HostProcess, RefusesMissingOrUndecodableFilesWithStatusTwoAndOneLine) {
    test::HostProcess host;
    std::ofstream(host.dir.file("not-an-image.png")) << "plain text";
    const struct {
        std::vector<std::string> flags;
        std::string message;
    } cases[] = {
        {{"--test-pattern", host.dir.file("absent.png")},
         "norvale: --test-pattern: \"" + host.dir.file("absent.png") + "\" does not exist\n"},
        {{"--test-pattern", host.dir.file("not-an-image.png")},
         "norvale: --test-pattern: \"" + host.dir.file("not-an-image.png") + "\" cannot be read as a PNG or JPEG image\n"},
        {{"--test-pattern", host.dir.path()}, "norvale: --test-pattern: \"" + host.dir.path() + "\" is not a file\n"},
        {{"--qr-file", host.dir.file("no-such-folder/qr.txt")},
         "norvale: --qr-file: the folder \"" + host.dir.file("no-such-folder") + "\" does not exist\n"},
    };
    for (const auto& c : cases) {
        std::string said;
        auto args = host.arguments();
        // The host takes each flag once: a case's own --qr-file replaces the usual one.
        auto given = std::find(args.begin(), args.end(), c.flags[0]);
        if (given != args.end()) *std::next(given) = c.flags[1];
        else args.insert(args.end(), c.flags.begin(), c.flags.end());
        args.insert(args.begin(), {"sh", "-c", "exec \"$0\" \"$@\" 2>&1"});
        EXPECT_EQ(test::runCommand(args, &said, host.environment), 2) << c.flags[1];
        EXPECT_EQ(said, c.message);
    }
    EXPECT_FALSE(std::filesystem::exists(host.dir.file("state"))) << "refused before touching the state folder";
}

// The soft limit on descriptors a session hands on is only a default: the host raises it to the
// hard limit before anything else, so it runs and quits in order under a soft limit at which its
// libraries would fail at start. Under a hard limit too low to run it stops with one line and status
// 2, as for a bad flag, before it touches anything.
TEST(HostProcess, RaisesItsDescriptorLimitOrStopsAtStartWhenItCannot) {
    rlimit own{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
    ASSERT_GE(own.rlim_max, rlim_t(64)) << "the host cannot run under this test's own hard limit";
    const auto under = [](const std::string& ulimit, std::vector<std::string> args) {
        args.insert(args.begin(), {"sh", "-c", "ulimit " + ulimit + " && exec \"$0\" \"$@\" 2>&1"});
        return args;
    };
    for (int limit : {20, 63}) {
        test::HostProcess host;
        test::ChildProcess process(under("-n " + std::to_string(limit), host.arguments()), host.environment, host.log);
        EXPECT_EQ(process.waitExit(test::HostProcess::patience), 2);
        EXPECT_EQ(host.logText(), "norvale: at most " + std::to_string(limit) +
                                      " files may be open at once and the host needs 64: start it where the hard "
                                      "limit (ulimit -Hn) is at least 64, such as a new login session; only root "
                                      "can raise it (a nofile line in /etc/security/limits.conf, or LimitNOFILE= "
                                      "for a service)\n");
        EXPECT_FALSE(std::filesystem::exists(host.dir.file("state")));
    }

    test::HostProcess host;
    test::ChildProcess process(under("-Sn 24", host.arguments()), host.environment, host.log);
    SerialQueue client("test.client");
    auto device = host.pairedDevice(client);
    ASSERT_TRUE(device);
    rlimit raised{};
    ASSERT_EQ(::prlimit(process.pid(), RLIMIT_NOFILE, nullptr, &raised), 0);
    EXPECT_EQ(raised.rlim_cur, own.rlim_max);
    EXPECT_EQ(process.signalAndWait(SIGTERM, test::HostProcess::patience), 0) << host.logText();
    auto bye = device->expect<Bye>("bye");
    ASSERT_TRUE(bye);
    EXPECT_EQ(bye->reason, "host_quit");
}

// A second host for the same state folder stops at once; the first keeps serving and keeps its
// links, which it removes when it stops.
TEST(HostProcess, OneHostPerStateFolder) {
    test::HostProcess host;
    auto first = host.startLogged();
    ASSERT_TRUE(host.pairingLink());
    const std::string webFile = host.qrFile + ".web";
    ASSERT_TRUE(test::waitUntil([&] { return !test::readFile(webFile).empty(); }, test::HostProcess::patience));
    const std::string appLink = test::readFile(host.qrFile), webLink = test::readFile(webFile);

    std::vector<std::string> argv{"sh", "-c", "exec \"$0\" \"$@\" 2>&1"};
    auto args = host.arguments();
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string secondLog = host.dir.file("second.log");
    test::ChildProcess second(argv, host.environment, secondLog);
    EXPECT_EQ(second.waitExit(test::HostProcess::patience), 1);
    EXPECT_EQ(test::readFile(secondLog), "norvale: another host (process " + std::to_string(first.pid()) +
                                             ") is already using the state folder " + host.dir.file("state") + "\n");

    EXPECT_EQ(test::readFile(host.qrFile), appLink);
    EXPECT_EQ(test::readFile(webFile), webLink);
    SerialQueue client("test.client");
    EXPECT_TRUE(host.pairedDevice(client)) << "the first host stopped serving";

    EXPECT_EQ(first.signalAndWait(SIGTERM, test::HostProcess::patience), 0) << host.logText();
    EXPECT_FALSE(std::filesystem::exists(host.qrFile));
    EXPECT_FALSE(std::filesystem::exists(webFile));
}

// Pairs by the QR file, streams the test pattern and tone, records the input, and on SIGTERM
// tells the device the host quit before exiting 0.
TEST(HostProcess, ServesAPairedDeviceAndSaysGoodbyeOnSigterm) {
    test::HostProcess host;
    writePattern(host.dir.file("pattern.png"));
    const std::string recording = host.dir.file("input.jsonl");
    // Without a display the debug display is the one to stream and to point at.
    auto process = host.startLogged({"--test-pattern", host.dir.file("pattern.png"), "--test-audio",
                                     "--input-sink", "record:" + recording, "--fake-second-display"});
    SerialQueue client("test.client");
    auto phone = host.pairedDevice(client);
    ASSERT_TRUE(phone);
    auto state = phone->expect<HostState>("state");
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->capture);

    for (const auto& frame : test::receiveFrames(*phone, 3)) {
        EXPECT_TRUE(test::near(frame.at(2, frame.height / 2), 0xFF0000)) << std::hex << frame.at(2, frame.height / 2);
        EXPECT_TRUE(test::near(frame.at(frame.width - 3, frame.height - 3), 0x0000FF));
    }
    for (const auto& packet : test::receiveAudio(*phone, 3)) {
        EXPECT_EQ(packet.audioHeader.codec, AudioHeader::pcm16);
        EXPECT_GT(packet.audioHeader.frames, 0);
        EXPECT_EQ(packet.bytes.size(), packet.audioHeader.pcmByteCount());
        EXPECT_NE(std::count(packet.bytes.begin(), packet.bytes.end(), 0), long(packet.bytes.size())) << "silence";
    }

    // The debug display is 1920x1080 points with its origin at (-1920, -200).
    phone->sendMessage(ClientMessage(ClientMessage::Move{0.25, 0.5}));
    phone->sendMessage(ClientMessage(ClientMessage::Click{MouseButton::left, 1, std::nullopt, std::nullopt, {}}));
    phone->sendMessage(ClientMessage(ClientMessage::Text{"hé"}));
    auto has = [](const std::vector<nlohmann::json>& lines, const nlohmann::json& wanted) {
        return std::any_of(lines.begin(), lines.end(), [&](const nlohmann::json& line) {
            for (const auto& [key, value] : wanted.items())
                if (!line.is_object() || !line.contains(key) || line[key] != value) return false;
            return true;
        });
    };
    const std::vector<nlohmann::json> expected{
        {{"type", "moved"}, {"x", -1440}, {"y", 340}},
        {{"type", "leftDown"}, {"x", -1440}, {"y", 340}, {"clickState", 1}},
        {{"type", "leftUp"}, {"x", -1440}, {"y", 340}},
        {{"type", "unicode"}, {"unicode", "hé"}},
    };
    ASSERT_TRUE(test::waitUntil(
        [&] {
            auto lines = recorded(recording);
            return std::all_of(expected.begin(), expected.end(), [&](const auto& e) { return has(lines, e); });
        },
        test::HostProcess::patience))
        << test::readFile(recording);

    ::kill(process.pid(), SIGTERM);
    auto bye = phone->expect<Bye>("bye");
    ASSERT_TRUE(bye) << host.logText();
    EXPECT_EQ(bye->reason, "host_quit");
    EXPECT_EQ(process.waitExit(test::HostProcess::patience), 0) << host.logText();
}

namespace {

// The lowest descriptor number the process does not hold: under a soft limit at or below it, the
// process gets no new descriptor, as when a low limit is reached.
int lowestFreeDescriptor(int pid) {
    std::set<int> held;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        held.insert(std::stoi(entry.path().filename().string()));
    int free = 0;
    while (held.contains(free)) ++free;
    return free;
}

}  // namespace

// A host that reaches a low descriptor limit (as under `ulimit -n 16`) cannot read the token file:
// the paired device is asked to try again, not told it is no longer trusted, and nothing is
// rewritten; once the limit is raised the same device signs in.
TEST(HostProcess, AtItsDescriptorLimitAPairedDeviceIsAskedToTryAgain) {
    test::HostProcess host;
    auto process = host.startLogged();
    auto link = host.pairingLink();
    ASSERT_TRUE(link);
    SerialQueue client("test.client");
    // Stays connected, so that no descriptor is given back while the limit is low.
    test::Device first(client, link->port, "limited-phone");
    ASSERT_TRUE(first.hello());
    first.authQR(link->secret);
    auto ok = first.expect<AuthOK>("auth_ok");
    ASSERT_TRUE(ok) << host.logText();
    const Bytes token = base64::decode(ok->token).value();

    // A wrong token is still refused as untrusted. (That device also leaves once before the limit:
    // the sanitizer build checks a type the first time it is used, here when a connection reaches
    // the peer's end of stream, through a pipe of its own, which cannot be made without descriptors.)
    {
        test::Device stranger(client, link->port, "limited-phone");
        ASSERT_TRUE(stranger.hello());
        stranger.authToken(NorvaleCrypto::randomBytes(32));
        auto fail = stranger.expect<AuthFail>("auth_fail");
        ASSERT_TRUE(fail);
        EXPECT_EQ(fail->reason, "unknown_device");
        EXPECT_TRUE(stranger.closes());
    }

    auto stores = [&] {
        return test::readFile(host.dir.file("state/devices.json")) + "|" +
               test::readFile(host.dir.file("state/secrets-devices.json"));
    };
    rlimit saved{};
    ASSERT_EQ(::prlimit(process.pid(), RLIMIT_NOFILE, nullptr, &saved), 0);
    {
        test::Device again(client, link->port, "limited-phone");
        ASSERT_TRUE(again.hello());
        const std::string before = stores();
        rlimit low = saved;
        low.rlim_cur = rlim_t(std::min(16, lowestFreeDescriptor(process.pid())));
        ASSERT_EQ(::prlimit(process.pid(), RLIMIT_NOFILE, &low, nullptr), 0);
        again.authToken(token);
        auto fail = again.expect<AuthFail>("auth_fail");
        ASSERT_EQ(::prlimit(process.pid(), RLIMIT_NOFILE, &saved, nullptr), 0);
        ASSERT_TRUE(fail) << host.logText();
        EXPECT_EQ(fail->reason, "busy");
        EXPECT_EQ(fail->msg, "This computer couldn’t check its paired devices just now. Try again in a moment.");
        EXPECT_EQ(stores(), before);
        EXPECT_NE(host.logText().find("secrets-devices.json cannot be read (Too many open files)"), std::string::npos)
            << host.logText();
    }
    test::Device later(client, link->port, "limited-phone");
    ASSERT_TRUE(later.hello()) << host.logText();
    later.authToken(token);
    EXPECT_TRUE(later.expect<AuthOK>("auth_ok")) << host.logText();
    EXPECT_EQ(process.signalAndWait(SIGTERM, test::HostProcess::patience), 0) << host.logText();
}

// A device that starts and stops the test pattern's stream thousands of times leaves a host that
// still answers it, lets another device pair, and quits on SIGTERM with status 0.
TEST(HostProcess, QuitsWithStatusZeroAfterAStreamToggledThousandsOfTimes) {
    test::HostProcess host;
    writePattern(host.dir.file("pattern.png"));
    auto process = host.startLogged({"--test-pattern", host.dir.file("pattern.png")});
    SerialQueue client("test.client");
    auto phone = host.pairedDevice(client);
    ASSERT_TRUE(phone);
    for (int i = 0; i < 10000; ++i) {
        phone->send(R"({"t":"stream"})");
        phone->send(R"({"t":"stream_stop"})");
    }
    auto pong = [](test::Device& device, int id) {
        device.send(R"({"t":"ping","id":)" + std::to_string(id) + "}");
        for (;;) {
            auto e = device.events->next(test::Device::Kind::json);
            if (e.kind != test::Device::Kind::json) return false;
            auto message = nlohmann::json::parse(e.bytes);
            if (message["t"] == "pong" && message["id"] == id) return true;
        }
    };
    EXPECT_TRUE(pong(*phone, 1)) << host.logText();
    auto second = host.pairedDevice(client);
    ASSERT_TRUE(second) << host.logText();
    EXPECT_TRUE(pong(*second, 2)) << host.logText();
    EXPECT_EQ(process.signalAndWait(SIGTERM, test::HostProcess::patience), 0) << host.logText();
}
