// The norvale executable as a child process, with its state in a temporary folder and no display.
#include <gtest/gtest.h>
#include <cairo.h>

#include <csignal>
#include <fstream>
#include <nlohmann/json.hpp>

#include "kit/ClientMessage.hpp"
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
    EXPECT_NE(host.logText().find("stopping on signal 15"), std::string::npos);
}

TEST(HostProcess, RefusesABadCommandLineWithStatusTwo) {
    test::HostProcess host;
    auto process = host.start({"--input-sink", "bogus"});
    EXPECT_EQ(process.waitExit(test::HostProcess::patience), 2);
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
