#pragma once
// The norvale executable of this build as a child process: its state, QR file and log in a
// temporary folder, listening on loopback ports the system picks, and a device that pairs with it
// through the QR file.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/PairURL.hpp"
#include "kit/SerialQueue.hpp"
#include "support/ProtocolDevice.hpp"
#include "support/TestServers.hpp"

namespace norvale::test {

std::string readFile(const std::string& path);

class HostProcess {
public:
    // Generous: a sanitizer build on a busy machine starts slowly.
    static constexpr std::chrono::seconds patience{60};

    // No display, no session bus, no user folders outside the test's own; `environment` may
    // change that before the start.
    HostProcess();

    // The command line: the isolated state, port 0 for both listeners, no DNS-SD, the QR file,
    // then `extra`.
    std::vector<std::string> arguments(const std::vector<std::string>& extra = {}) const;
    ChildProcess start(const std::vector<std::string>& extra = {}) const;
    // The same with standard output and standard error in `log`.
    ChildProcess startLogged(const std::vector<std::string>& extra = {}) const;

    // The app pairing link once the host has written its QR file; absent (and a failure) when it
    // does not within `patience`.
    std::optional<PairURL> pairingLink() const;
    // A device on `client` that has said hello and signed in with the link's secret; null (and a
    // failure) otherwise.
    std::unique_ptr<Device> pairedDevice(SerialQueue& client) const;
    // A device on `client` that has said hello, asked to pair by code and been told to wait for the
    // person at the computer; null (and a failure) otherwise.
    std::unique_ptr<Device> deviceAskingByCode(SerialQueue& client) const;

    std::string logText() const { return readFile(log); }

    TempDir dir;
    std::string log = dir.file("host.log");
    std::string qrFile = dir.file("qr.txt");
    std::map<std::string, std::string> environment;
};

// A JPEG payload decoded to packed RGB.
struct DecodedFrame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    // The pixel at (x, y) as 0xRRGGBB.
    uint32_t at(int x, int y) const;

    struct Colour {
        double r = 0, g = 0, b = 0;
    };
    // Each channel's mean over the whole frame.
    Colour mean() const;
};
std::optional<DecodedFrame> decodeJPEG(ByteView jpeg);
// Whether every channel of `a` is within `tolerance` of `b` (JPEG shifts colours a little).
bool near(uint32_t a, uint32_t b, int tolerance = 40);

// Asks for the stream and returns the first `count` frames, each acknowledged as a device would;
// a frame that does not decode is a failure.
std::vector<DecodedFrame> receiveFrames(Device& device, int count);
// Asks for sound and returns the first `count` audio records.
std::vector<NorvaleConnection::Event> receiveAudio(Device& device, int count);

}  // namespace norvale::test
