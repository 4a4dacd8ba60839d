/*
 * Runs the host executable in an isolated environment and talks to it as a device would. A test
 * starts the process, then asks for a device: that polls the QR file for the pairing link,
 * connects to the port the link names and goes through the sign-in messages. The remaining
 * functions request video or sound on such a device and turn JPEG payloads into pixels that can be
 * compared. Failures while pairing quote the log, which has the host's output only after
 * startLogged().
 */
#include "support/HostProcess.hpp"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kit/ClientMessage.hpp"

namespace norvale::test {

namespace {
// Finds the host relative to the running test, so both must sit in the same build tree: for
// build/tests/suite the two parent steps give build, and the result is build/src/main/norvale.
std::string hostProgram() {
    auto self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path().parent_path() / "src" / "main" / "norvale").string();
}
}  // namespace

// A missing file reads as an empty string, not an error, which lets pairingLink() poll before the
// host has written anything.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Members are initialised in the order they are declared, so `dir` must stay above `environment`,
// whose entries are built from its paths.
HostProcess::HostProcess()
    : environment{{"DISPLAY", ""},
                  {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.file("no-bus")},
                  {"XDG_CONFIG_HOME", dir.file("config")},
                  {"XDG_DATA_HOME", dir.file("data")},
                  {"XDG_RUNTIME_DIR", dir.path()}} {}

std::vector<std::string> HostProcess::arguments(const std::vector<std::string>& extra) const {
    std::vector<std::string> args{hostProgram(), "--state-dir", dir.file("state"), "--port",    "0",
                                  "--web-port",  "0",           "--no-bonjour",    "--qr-file", qrFile};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

ChildProcess HostProcess::start(const std::vector<std::string>& extra) const {
    return ChildProcess(arguments(extra), environment);
}

ChildProcess HostProcess::startLogged(const std::vector<std::string>& extra) const {
    // The shell sends standard error after standard output, then becomes the host.
    std::vector<std::string> argv{"sh", "-c", "exec \"$0\" \"$@\" 2>&1"};
    auto args = arguments(extra);
    // The shell takes the first word after the script as $0 and the rest as "$@", so the program
    // path and its arguments arrive unchanged, spaces included. Because of exec, the child process
    // is the host itself and not a shell around it.
    argv.insert(argv.end(), args.begin(), args.end());
    return ChildProcess(argv, environment, log);
}

std::optional<PairURL> HostProcess::pairingLink() const {
    std::optional<PairURL> link;
    // The condition stores the link it tests, so the one returned is the one that parsed, without
    // another read of the file.
    if (!waitUntil([&] { return (link = PairURL::parse(readFile(qrFile))).has_value(); }, patience))
        ADD_FAILURE() << "no pairing link in " << qrFile << "; the host said:\n" << logText();
    return link;
}

std::unique_ptr<Device> HostProcess::pairedDevice(SerialQueue& client) const {
    auto link = pairingLink();
    if (!link) return nullptr;
    auto device = std::make_unique<Device>(client, link->port, "process-test-phone");
    if (!device->hello()) return nullptr;
    device->authQR(link->secret);
    if (!device->expect<AuthOK>("auth_ok")) {
        ADD_FAILURE() << "not signed in; the host said:\n" << logText();
        return nullptr;
    }
    return device;
}

std::unique_ptr<Device> HostProcess::deviceAskingByCode(SerialQueue& client) const {
    auto link = pairingLink();
    if (!link) return nullptr;
    auto device = std::make_unique<Device>(client, link->port, "code-phone");
    if (!device->hello()) return nullptr;
    device->authCode();
    if (!device->expect<AuthWait>("auth_wait")) {
        ADD_FAILURE() << "not asked to wait; the host said:\n" << logText();
        return nullptr;
    }
    // The request is left pending here, so the test decides what happens to it.
    return device;
}

uint32_t DecodedFrame::at(int x, int y) const {
    // Rows follow each other without padding, three bytes a pixel: in an image 4 wide, (1, 2)
    // starts at byte (2 * 4 + 1) * 3 = 27. The coordinates are not checked and must lie inside the
    // frame.
    const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

DecodedFrame::Colour DecodedFrame::mean() const {
    Colour sum;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        sum.r += rgb[i];
        sum.g += rgb[i + 1];
        sum.b += rgb[i + 2];
    }
    // The lower bound of 1 gives an empty frame a mean of zero instead of a division by zero.
    const double n = std::max(double(width) * double(height), 1.0);
    return {sum.r / n, sum.g / n, sum.b / n};
}

std::optional<DecodedFrame> decodeJPEG(ByteView jpeg) {
    tjhandle decoder = tjInitDecompress();
    if (!decoder) return std::nullopt;
    DecodedFrame frame;
    int subsampling = 0, colourspace = 0;
    auto* data = const_cast<unsigned char*>(jpeg.data());
    // The header is read first because the output buffer has to be sized from its width and
    // height.
    bool ok = tjDecompressHeader3(decoder, data, (unsigned long)jpeg.size(), &frame.width, &frame.height,
                                  &subsampling, &colourspace) == 0 &&
              frame.width > 0 && frame.height > 0;
    if (ok) {
        frame.rgb.resize(size_t(frame.width) * size_t(frame.height) * 3);
        // A pitch of 0 means tightly packed rows, which at() relies on.
        ok = tjDecompress2(decoder, data, (unsigned long)jpeg.size(), frame.rgb.data(), frame.width, 0,
                           frame.height, TJPF_RGB, 0) == 0;
    }
    tjDestroy(decoder);
    if (!ok) return std::nullopt;
    return frame;
}

bool near(uint32_t a, uint32_t b, int tolerance) {
    // Channels are compared one by one, blue first, and the limit is inclusive: 0x102030 and
    // 0x104830 differ by 40 in green and pass at the default tolerance, while a difference of 41
    // fails.
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

std::vector<DecodedFrame> receiveFrames(Device& device, int count) {
    device.sendMessage(ClientMessage(ClientMessage::Stream{}));
    std::vector<DecodedFrame> frames;
    // On a failure the frames so far are returned, so the result may be shorter than `count`. The
    // patience applies to each frame, not to the whole run.
    while (int(frames.size()) < count) {
        auto e = device.events->next(Device::Kind::video, HostProcess::patience);
        if (e.kind != Device::Kind::video) {
            ADD_FAILURE() << "the stream ended after " << frames.size() << " frames";
            break;
        }
        // Acknowledged before decoding, so a frame that turns out not to decode has been
        // acknowledged too.
        device.sendMessage(ClientMessage(ClientMessage::Ack{e.videoHeader.seq}));
        auto frame = decodeJPEG(e.bytes);
        if (!frame) {
            ADD_FAILURE() << "frame " << e.videoHeader.seq << " does not decode";
            break;
        }
        frames.push_back(std::move(*frame));
    }
    return frames;
}

std::vector<NorvaleConnection::Event> receiveAudio(Device& device, int count) {
    device.sendMessage(ClientMessage(ClientMessage::Audio{}));
    std::vector<NorvaleConnection::Event> packets;
    // Unlike video, the records are neither acknowledged nor decoded; a short result again means a
    // failure was added.
    while (int(packets.size()) < count) {
        auto e = device.events->next(Device::Kind::audio, HostProcess::patience);
        if (e.kind != Device::Kind::audio) {
            ADD_FAILURE() << "the sound ended after " << packets.size() << " records";
            break;
        }
        packets.push_back(std::move(e));
    }
    return packets;
}

}  // namespace norvale::test
