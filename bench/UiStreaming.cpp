// What the desktop application's main thread costs while a device streams: the application runs
// on the display it is given (the script brings Xvfb, openbox, picom and trayer), a device signs in
// on loopback by the pairing link and streams at each of the asked rates in turn (60 and 30 fps
// unless told), acknowledging every frame. The stream replays a 1920 x 1080 picture (a test
// pattern) so that frames flow at the asked rate whatever the screen does. The stream is measured
// at every rate first with only the tray icon (no window), then at every rate with the main window
// open (a second launch for the same state folder asks for it). Each row gives the frames per
// second the device received, the main thread's CPU as a share of one core (from
// /proc/PID/task/PID/stat) and the whole process's CPU per frame.
//   bench_UiStreaming NORVALE SECONDS [FPS...]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include "BenchSignIn.hpp"
#include "kit/ClientHandshake.hpp"
#include "kit/ClientMessage.hpp"
#include "kit/NorvaleConnection.hpp"
#include "kit/NorvaleCrypto.hpp"
#include "kit/NorvaleJSON.hpp"
#include "kit/PairURL.hpp"
#include "kit/SerialQueue.hpp"

extern char** environ;

using namespace norvale;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

pid_t launch(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

// User plus system CPU seconds of a process (`stat` under /proc/PID) or of one of its threads
// (/proc/PID/task/TID).
double cpuSeconds(const fs::path& statFolder) {
    std::ifstream in(statFolder / "stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stod(field);
        if (i == 15) stime = std::stod(field);
    }
    return (utime + stime) / double(sysconf(_SC_CLK_TCK));
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A phone that signs in with the pairing secret and then streams, acknowledging each frame.
class StreamingDevice {
public:
    explicit StreamingDevice(const PairURL& link)
        : handshake_("bench-streamer", "Bench", "ios", "x", "1.0", EphemeralKeyPair(), NorvaleCrypto::randomBytes(32),
                     NorvaleCrypto::randomBytes(32)),
          secret_(link.secret) {
        connection_ = NorvaleConnection::connect(
            asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), uint16_t(link.port)), queue_);
        queue_.sync([this] {
            connection_->setOnEvent([this](NorvaleConnection::Event e) { handle(e); });
            connection_->start();
        });
    }
    ~StreamingDevice() {
        queue_.sync([this] {
            connection_->setOnEvent(nullptr);
            connection_->close(false);
        });
    }

    bool signedIn() { return signedIn_.wait_for(10s) == std::future_status::ready && signedIn_.get(); }
    // Asks for the stream at `fps` frames a second; asked again, the running stream takes the new rate.
    void stream(int fps) {
        const std::string request = R"({"t":"stream","quality":"balanced","fps":)" + std::to_string(fps) + "}";
        queue_.sync([this, request] { connection_->sendJSON(toBytes(request)); });
    }
    long frames() const { return frames_.load(); }

private:
    void handle(const NorvaleConnection::Event& e) {
        using Kind = NorvaleConnection::Event::Kind;
        if (bench::signInStep(*connection_, handshake_, e, AuthMethod::qr, secret_)) return;
        if (e.kind == Kind::json) {
            const auto type = NorvaleJSON::messageType(e.bytes);
            if (type == "auth_ok") settle(true);
            if (type == "auth_fail") settle(false);
        } else if (e.kind == Kind::video) {
            ++frames_;
            connection_->send(ClientMessage(ClientMessage::Ack{e.videoHeader.seq}));
        } else if (e.kind == Kind::closed) {
            settle(false);
        }
    }
    void settle(bool ok) {
        if (settled_) return;
        settled_ = true;
        signedInPromise_.set_value(ok);
    }

    SerialQueue queue_{"bench.streamer"};
    ClientHandshake handshake_;
    Bytes secret_;
    std::shared_ptr<NorvaleConnection> connection_;
    std::promise<bool> signedInPromise_;
    std::future<bool> signedIn_ = signedInPromise_.get_future();
    bool settled_ = false;
    std::atomic<long> frames_{0};
};

struct Figures {
    double fps;
    double mainThreadShare;
    double cpuMsPerFrame;
};

Figures measure(pid_t host, const StreamingDevice& device, int seconds) {
    const fs::path process = "/proc/" + std::to_string(host);
    const fs::path mainThread = process / "task" / std::to_string(host);
    const double main0 = cpuSeconds(mainThread), all0 = cpuSeconds(process);
    const long frames0 = device.frames();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const long frames = device.frames() - frames0;
    return {double(frames) / wall, 100 * (cpuSeconds(mainThread) - main0) / wall,
            1000 * (cpuSeconds(process) - all0) / double(std::max(frames, 1L))};
}

void row(const std::string& label, int fps, const Figures& f) {
    const std::string text = label + ", " + std::to_string(fps) + " fps";
    std::printf("%-42s %7.1f %18.2f %%%15.2f\n", text.c_str(), f.fps, f.mainThreadShare, f.cpuMsPerFrame);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s NORVALE SECONDS [FPS...]\n", argv[0]);
        return 2;
    }
    const std::string binary = argv[1];
    const int seconds = std::max(1, std::atoi(argv[2]));
    std::vector<int> rates;
    for (int i = 3; i < argc; ++i) rates.push_back(std::clamp(std::atoi(argv[i]), 1, 60));
    if (rates.empty()) rates = {60, 30};
    const fs::path work = fs::temp_directory_path() / ("norvale-ui-streaming-" + std::to_string(getpid()));
    fs::create_directories(work / "state");
    fs::create_directories(work / "run");
    fs::permissions(work / "run", fs::perms::owner_all);
    // A finished onboarding: the host lives in the tray and opens no window at launch.
    std::ofstream(work / "state" / "settings.json") << R"({"onboardingDone": true})";
    {
        QImage pattern(1920, 1080, QImage::Format_RGB32);
        QPainter p(&pattern);
        QLinearGradient fill(0, 0, 1920, 1080);
        fill.setColorAt(0, QColor(38, 22, 58));
        fill.setColorAt(1, QColor(236, 112, 68));
        p.fillRect(pattern.rect(), fill);
        for (int x = 0; x < 1920; x += 160) p.fillRect(x, 0, 40, 1080, QColor(255, 255, 255, 40));
        p.end();
        pattern.save(QString::fromStdString((work / "pattern.png").string()));
    }
    ::setenv("XDG_RUNTIME_DIR", (work / "run").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
    const std::vector<std::string> args = {binary,         "--state-dir", (work / "state").string(),
                                           "--port",       "0",           "--web-port",
                                           "0",            "--no-bonjour", "--qr-file",
                                           (work / "qr.txt").string(), "--test-pattern",
                                           (work / "pattern.png").string()};

    int status = 1;
    const pid_t host = launch(args);
    if (host <= 0) {
        std::fprintf(stderr, "could not start %s\n", binary.c_str());
        return 1;
    }
    std::optional<PairURL> link;
    for (int i = 0; i < 200 && !link; ++i) {
        std::this_thread::sleep_for(50ms);
        link = PairURL::parse(readFile(work / "qr.txt"));
        if (link && link->port == 0) link.reset();
    }
    if (!link) {
        std::fprintf(stderr, "the host wrote no pairing link\n");
    } else {
        StreamingDevice device(*link);
        if (!device.signedIn()) {
            std::fprintf(stderr, "the device could not sign in\n");
        } else {
            device.stream(rates.front());
            std::this_thread::sleep_for(3s);  // past the stream's start and the first publications
            std::printf("-- one device streaming a test pattern, %d s each\n", seconds);
            std::printf("%-42s %7s %19s %15s\n", "asked", "fps", "main thread", "CPU ms/frame");
            auto atEachRate = [&](const std::string& label) {
                for (size_t i = 0; i < rates.size(); ++i) {
                    if (i > 0) {
                        device.stream(rates[i]);
                        std::this_thread::sleep_for(2s);  // past the change of rate
                    }
                    row(label, rates[i], measure(host, device, seconds));
                }
            };
            atEachRate("tray only, no window");
            // A second launch for the same state folder shows the running application's main window.
            const pid_t second = launch(args);
            int ignored = 0;
            if (second > 0) waitpid(second, &ignored, 0);
            device.stream(rates.front());
            std::this_thread::sleep_for(2s);
            atEachRate("main window open (overview)");
            // For a person to look at: the desktop as it is while the device streams.
            if (const char* shot = std::getenv("NORVALE_SHOT"))
                if (std::system(("import -window root '" + std::string(shot) + "'").c_str()) != 0)
                    std::fprintf(stderr, "no screenshot written to %s\n", shot);
            status = 0;
        }
    }
    // Quitting while a device streams and the window is open is what a user does last.
    ::kill(host, SIGTERM);
    int ended = 0;
    waitpid(host, &ended, 0);
    const bool clean = WIFEXITED(ended) && WEXITSTATUS(ended) == 0;
    std::printf("quit while streaming: %s\n",
                clean ? "exit 0"
                      : (WIFSIGNALED(ended) ? "killed by signal " + std::to_string(WTERMSIG(ended))
                                            : "exit " + std::to_string(WEXITSTATUS(ended))).c_str());
    if (!clean) status = 1;
    fs::remove_all(work);
    return status;
}
