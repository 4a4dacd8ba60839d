// The host under four floods from 127.0.0.2 while a real device on 127.0.0.1 signs in and a browser
// there asks for the page: idle connections held open, hellos that never sign in, request heads sent
// one byte a second, and large files asked for by readers that never read; and, for comparison, no
// flood at all. Each runs against a fresh host process of this build for FLOOD_SECONDS (20 by
// default): headless, and, when a display is given, again as the desktop application with its main
// window open. The device and browser try during the flood's first three quarters; the last quarter
// is the flood's alone. Reported per flood and kind of host: the real device's sign-in success and
// median time, the page's answer rate, the host's CPU, its main thread's CPU while the device tries,
// during the flood alone and in the FLOOD_AFTER_SECONDS (5) after it, peak RSS and the log lines it
// wrote meanwhile.
//
// Then hellos that never sign in from a crowd of 4 and of 50 addresses, 8 threads for
// FLOOD_CROWD_SECONDS (15), against the same two kinds of host: how often a paired device signs in
// by token (once a second) and a new device pairs by QR (every 3 s, from an address never seen).
//
// Then one signed-in device floods clipboard reads and stream toggles (see signedInFloods below),
// with a table of its own. Last, one signed-in device asks for main-thread work of the desktop
// application (see mainThreadFloods), and one polls a large clipboard while reading slowly (see
// slowReaders), and devices send application commands as people do, in bursts and kept under way
// (see commandRows). FLOOD_HOST names another norvale program to measure (an older build, say) with
// this program's floods.
#include <cairo.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kit/ClientHandshake.hpp"
#include "kit/Framing.hpp"
#include "kit/NorvaleCrypto.hpp"
#include "kit/PairURL.hpp"
#include "support/LoopbackPeer.hpp"
#include "support/SealedPeer.hpp"
#include "BenchExec.hpp"
#include "BenchSignIn.hpp"
// Last: Xlib's macros would rename what the headers above declare.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace norvale;
using test::LoopbackPeer;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* attacker = "127.0.0.2";

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// CPU seconds (user and system) from a /proc stat file.
double cpuSecondsIn(const std::string& statPath) {
    std::string stat = readFile(statPath);
    if (stat.empty()) return 0;
    std::istringstream in(stat.substr(stat.rfind(')') + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) user = std::stoull(field);
        if (i == 15) system = std::stoull(field);
    }
    return double(user + system) / double(::sysconf(_SC_CLK_TCK));
}

// One host process of this build with its own state, ports and web root, its output in a log.
// Headless without a display; as the desktop application on $DISPLAY, its main window open.
struct Host {
    fs::path dir;
    bool desktop;
    // Both learnt once the host listens: the app port from its pairing link, the web port from its log.
    uint16_t port = 0;
    uint16_t webPort = 0;
    pid_t pid = -1;

    Host(const fs::path& root, bool onDesktop, std::vector<std::string> extra = {}) : dir(root), desktop(onDesktop) {
        fs::create_directories(dir / "web");
        std::ofstream(dir / "web" / "index.html") << "<p>hello</p>";
        std::string big(20 * 1024 * 1024, '\0');
        std::mt19937 random(7);
        for (auto& c : big) c = char(random());
        std::ofstream(dir / "web" / "big.bin", std::ios::binary) << big;
        // No first-run window: the main window is the one on show.
        fs::create_directories(dir / "state");
        std::ofstream(dir / "state" / "settings.json") << R"({"onboardingDone": true})";
        std::vector<std::string> args{"--port", "0", "--web-port", "0", "--web-root", (dir / "web").string(),
                                      "--no-bonjour", "--qr-file", (dir / "qr.txt").string(), "--api-url",
                                      "http://127.0.0.1:9"};
        args.insert(args.end(), extra.begin(), extra.end());
        pid = launch(args, dir / "host.log");
    }
    ~Host() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // The program of this build with the host's state folder, `extra` and its environment.
    pid_t launch(std::vector<std::string> extra, const fs::path& logPath) const {
        const char* other = std::getenv("FLOOD_HOST");
        auto program = other && *other ? fs::path(other)
                                       : fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "src" /
                                             "main" / "norvale";
        std::vector<std::string> args{program.string(), "--state-dir", (dir / "state").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        pid_t child = ::fork();
        if (child == 0) {
            int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            ::dup2(log, 1);
            ::dup2(log, 2);
            if (!desktop) ::setenv("DISPLAY", "", 1);
            ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus").string()).c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
            ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
            bench::execOrExit(args);
        }
        return child;
    }

    // A second launch for the same folder asks the running application for its main window (shown
    // already where the desktop has no tray); true once it said so.
    bool showMainWindow() const {
        pid_t second = launch({}, dir / "second-launch.log");
        int status = 0;
        ::waitpid(second, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    std::optional<PairURL> link() {
        constexpr std::string_view webListening = "web: listening on port ";
        auto until = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < until) {
            auto url = PairURL::parse(readFile(dir / "qr.txt"));
            auto log = readFile(dir / "host.log");
            if (auto at = log.find(webListening); url && at != std::string::npos) {
                port = url->port;
                webPort = uint16_t(std::atoi(log.c_str() + at + webListening.size()));
                return url;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    }
    double cpuSeconds() const { return cpuSecondsIn("/proc/" + std::to_string(pid) + "/stat"); }
    // The main thread's alone: the desktop application's views, the headless host's main queue.
    double mainThreadCpuSeconds() const {
        return cpuSecondsIn("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
    }
    double peakMegabytes() const {
        std::istringstream in(readFile("/proc/" + std::to_string(pid) + "/status"));
        std::string line;
        while (std::getline(in, line))
            if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
        return 0;
    }
    size_t logLines() const {
        auto text = readFile(dir / "host.log");
        return size_t(std::count(text.begin(), text.end(), '\n'));
    }
};

bool pageAnswers(uint16_t webPort) {
    LoopbackPeer browser("127.0.0.1", webPort);
    if (!browser.connected() || !browser.send("GET /connect/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")) return false;
    auto raw = browser.readToEnd();
    return raw && raw->starts_with("HTTP/1.1 200 OK\r\n");
}

std::string framedHello() {
    ClientHandshake hello("flood", "Flood", "ios", "x", "1.0", EphemeralKeyPair(), NorvaleCrypto::randomBytes(32),
                          NorvaleCrypto::randomBytes(32));
    auto framed = Framing::encode(hello.helloData);
    return {framed.begin(), framed.end()};
}

// Keeps `count` connections from the attacker's address open, opening a new one for each that the
// host closes; `opened` prepares each new one, `tick` runs on the held ones every `every`.
void holdConnections(std::atomic<bool>& stop, uint16_t port, size_t count, int receiveBuffer,
                     const std::function<void(LoopbackPeer&)>& opened, const std::function<void(LoopbackPeer&)>& tick,
                     std::chrono::milliseconds every) {
    std::vector<std::unique_ptr<LoopbackPeer>> held;
    auto next = Clock::now();
    while (!stop) {
        for (auto& peer : held)
            if (peer && peer->closedByPeer()) peer.reset();
        std::erase(held, nullptr);
        while (held.size() < count && !stop) {
            held.push_back(std::make_unique<LoopbackPeer>(attacker, port, receiveBuffer));
            if (held.back()->connected()) opened(*held.back());
        }
        if (tick && Clock::now() >= next) {
            for (auto& peer : held) tick(*peer);
            next = Clock::now() + every;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

struct Row {
    std::string flood;
    bool desktop = false;
    bool ran = false;
    int signIns = 0, signInsOK = 0;
    double medianMs = 0;
    int pages = 0, pagesOK = 0;
    double cpuPercent = 0, mainTriesPercent = 0, mainAlonePercent = 0, mainAfterPercent = 0, peakMB = 0;
    size_t logLines = 0;
};

Row run(const std::string& name, const fs::path& dir, int seconds, int afterSeconds, bool desktop,
        const std::function<void(std::atomic<bool>&, const Host&)>& flood) {
    Row row{name, desktop};
    Host host(dir, desktop);
    SerialQueue client("bench.client");
    auto link = host.link();
    if (!link) {
        std::fprintf(stderr, "%s: the host wrote no pairing link\n%s", name.c_str(), readFile(dir / "host.log").c_str());
        return row;
    }
    if (desktop) {
        if (!host.showMainWindow()) {
            std::fprintf(stderr, "%s: the desktop application did not show its main window\n%s", name.c_str(),
                         readFile(dir / "host.log").c_str());
            return row;
        }
        // The window's first layout and paints are not the flood's.
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    auto token = bench::signIn(client, host.port, link->secret, true);
    if (!token) {
        std::fprintf(stderr, "%s: pairing failed\n%s", name.c_str(), readFile(dir / "host.log").c_str());
        return row;
    }
    row.ran = true;
    const double cpu0 = host.cpuSeconds();
    const size_t lines0 = host.logLines();
    const auto start = Clock::now();
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    threads.emplace_back([&] { flood(stop, host); });
    // Give the flood a moment to take hold before the real device and browser try.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::vector<double> times;
    // The flood's last seconds are its own: the device's sign-ins and sign-outs move the views too
    // (the "no flood" row shows what they cost), so the main thread is measured apart from them.
    const int alone = std::max(2, seconds / 4);
    const auto end = start + std::chrono::seconds(seconds - alone);
    const double mainTries0 = host.mainThreadCpuSeconds();
    const auto tries0 = Clock::now();
    while (Clock::now() < end) {
        auto t0 = Clock::now();
        ++row.signIns;
        if (bench::signIn(client, host.port, *token, false)) {
            ++row.signInsOK;
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        ++row.pages;
        if (pageAnswers(host.webPort)) ++row.pagesOK;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    row.mainTriesPercent = 100.0 * (host.mainThreadCpuSeconds() - mainTries0) / secondsSince(tries0);
    // A second for the views to settle from the device's last visit, then the flood alone.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double mainAlone0 = host.mainThreadCpuSeconds();
    const auto alone0 = Clock::now();
    std::this_thread::sleep_until(start + std::chrono::seconds(seconds));
    const double main1 = host.mainThreadCpuSeconds();
    row.mainAlonePercent = 100.0 * (main1 - mainAlone0) / secondsSince(alone0);
    row.cpuPercent = 100.0 * (host.cpuSeconds() - cpu0) / secondsSince(start);
    row.peakMB = host.peakMegabytes();
    row.logLines = host.logLines() - lines0;
    stop = true;
    for (auto& t : threads) t.join();
    // Calm at once: whatever the main thread still does after the flood is work the flood left behind.
    const auto after0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(afterSeconds));
    row.mainAfterPercent = 100.0 * (host.mainThreadCpuSeconds() - main1) / secondsSince(after0);
    if (!times.empty()) {
        std::nth_element(times.begin(), times.begin() + long(times.size() / 2), times.end());
        row.medianMs = times[times.size() / 2];
    }
    return row;
}

// MARK: - Hellos from a crowd of addresses

// A sign-in from `source` (127.0.0.x) as device `id`: by the QR secret (`qr`) or by its token.
// True when "auth_ok" came within five seconds.
bool signInFrom(SerialQueue& queue, uint16_t port, const std::string& source, const std::string& id, ByteView key,
                bool qr) {
    ClientHandshake handshake(id, "Bench", "ios", "x", "1.0", EphemeralKeyPair(), NorvaleCrypto::randomBytes(32),
                              NorvaleCrypto::randomBytes(32));
    asio::ip::tcp::socket socket(queue.context());
    std::error_code ec;
    socket.open(asio::ip::tcp::v4(), ec);
    if (!ec) socket.bind(asio::ip::tcp::endpoint(asio::ip::make_address(source), 0), ec);
    if (!ec) socket.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
    if (ec) return false;
    // The framed wire is the same both ways: a connection over a socket connected here is the device's.
    auto connection = NorvaleConnection::accepted(std::move(socket), queue);
    std::promise<bool> result;
    bool settled = false;
    auto settle = [&](bool ok) {
        if (!settled) {
            settled = true;
            result.set_value(ok);
        }
    };
    queue.sync([&] {
        connection->setOnEvent([&](NorvaleConnection::Event e) {
            using Kind = NorvaleConnection::Event::Kind;
            if (bench::signInStep(*connection, handshake, e, qr ? AuthMethod::qr : AuthMethod::token, key)) return;
            if (e.kind == Kind::json) {
                auto type = NorvaleJSON::messageType(e.bytes);
                if (type == "auth_ok" || type == "auth_fail") settle(type == "auth_ok");
            } else if (e.kind == Kind::closed) {
                settle(false);
            }
        });
        connection->start();
    });
    auto future = result.get_future();
    bool ok = future.wait_for(std::chrono::seconds(5)) == std::future_status::ready && future.get();
    queue.sync([&] {
        connection->setOnEvent(nullptr);
        connection->close(false);
    });
    return ok;
}

struct CrowdRow {
    int addresses = 0;
    bool desktop = false;
    bool ran = false;
    int signInsOK = 0, signIns = 0;
    int pairingsOK = 0, pairings = 0;
    long hellos = 0, answered = 0;
    double cpuPercent = 0;
};

// Hellos that never sign in from `addresses` addresses (127.0.0.2 on), 8 threads for `seconds`.
// A device paired before on 127.0.0.1 signs in by token once a second, and a new device pairs by the
// QR code every 3 s, each time from an address the host never saw (127.0.1.x) with the secret the
// QR file shows then.
CrowdRow runCrowd(int addresses, const fs::path& dir, int seconds, bool desktop) {
    CrowdRow row{addresses, desktop};
    Host host(dir, desktop);
    SerialQueue client("bench.client");
    SerialQueue newcomers("bench.newcomers");
    auto link = host.link();
    if (!link) {
        std::fprintf(stderr, "crowd of %d: the host wrote no pairing link\n%s", addresses,
                     readFile(dir / "host.log").c_str());
        return row;
    }
    if (desktop) {
        if (!host.showMainWindow()) {
            std::fprintf(stderr, "crowd of %d: the desktop application did not show its main window\n%s", addresses,
                         readFile(dir / "host.log").c_str());
            return row;
        }
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    auto token = bench::signIn(client, host.port, link->secret, true);
    if (!token) {
        std::fprintf(stderr, "crowd of %d: pairing failed\n%s", addresses, readFile(dir / "host.log").c_str());
        return row;
    }
    row.ran = true;
    const double cpu0 = host.cpuSeconds();
    const auto start = Clock::now();
    std::atomic<bool> stop{false};
    std::atomic<long> hellos{0}, answered{0};
    std::vector<std::thread> crowd;
    const std::string hello = framedHello();
    for (int t = 0; t < 8; ++t)
        crowd.emplace_back([&, t] {
            std::vector<std::unique_ptr<LoopbackPeer>> held;
            // Bounded in count as well as in time.
            for (int i = 0; i < 200000 && !stop; ++i) {
                auto source = "127.0.0." + std::to_string(2 + (t + 8 * i) % addresses);
                held.push_back(std::make_unique<LoopbackPeer>(source.c_str(), host.port));
                // Each hello waits for its answer (or its refusal) before the next: every one of them
                // reaches the host's throttle, none is lost to a connection closed to make room.
                if (held.back()->send(hello)) {
                    ++hellos;
                    if (held.back()->answered()) ++answered;
                }
                if (held.size() > 8) held.erase(held.begin());
            }
        });
    // Give the crowd a moment to empty the host's bucket before the devices try.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto tries = Clock::now();
    std::thread pairing([&] {
        for (int i = 0; i < seconds / 3; ++i) {
            std::this_thread::sleep_until(tries + std::chrono::seconds(3 * i) + std::chrono::milliseconds(500));
            auto url = PairURL::parse(readFile(host.dir / "qr.txt"));
            ++row.pairings;
            if (url && signInFrom(newcomers, host.port, "127.0.1." + std::to_string(1 + i),
                                  "bench-new-" + std::to_string(i), url->secret, true))
                ++row.pairingsOK;
        }
    });
    for (int i = 0; i < seconds; ++i) {
        std::this_thread::sleep_until(tries + std::chrono::seconds(i));
        ++row.signIns;
        if (bench::signIn(client, host.port, *token, false)) ++row.signInsOK;
    }
    pairing.join();
    row.cpuPercent = 100.0 * (host.cpuSeconds() - cpu0) / secondsSince(start);
    stop = true;
    for (auto& t : crowd) t.join();
    row.hellos = hellos;
    row.answered = answered;
    return row;
}

void runCrowds(const fs::path& base, int seconds, bool desktopToo) {
    std::vector<CrowdRow> rows;
    for (int addresses : {4, 50}) {
        const auto dir = base / ("crowd-" + std::to_string(addresses));
        rows.push_back(runCrowd(addresses, dir / "headless", seconds, false));
        if (desktopToo) rows.push_back(runCrowd(addresses, dir / "desktop", seconds, true));
    }
    std::printf("\n-- hellos that never sign in from a crowd of addresses, 8 threads, %d s: a paired device signs in\n"
                "   by token once a second, a new device pairs by QR every 3 s from an address never seen\n",
                seconds);
    std::printf("%-22s %-8s %13s %13s %19s %9s\n", "crowd", "host", "token sign-in", "QR pairing",
                "crowd hellos answered", "host CPU");
    for (const auto& r : rows) {
        const char* kind = r.desktop ? "window" : "headless";
        auto name = std::to_string(r.addresses) + " addresses";
        if (!r.ran) {
            std::printf("%-22s %-8s did not run (see above)\n", name.c_str(), kind);
            continue;
        }
        std::printf("%-22s %-8s %6d / %-4d %6d / %-4d %8ld / %-8ld %8.1f%%\n", name.c_str(), kind, r.signInsOK,
                    r.signIns, r.pairingsOK, r.pairings, r.answered, r.hellos, r.cpuPercent);
    }
}

// MARK: - Signed-in floods

// What one signed-in device on 127.0.0.2 costs the others by asking as fast as it can: a 1 MiB
// clipboard read again and again (its answers taken or not), and the stream started and stopped
// over and over. Meanwhile a signed-in device on 127.0.0.1 pings every 100 ms; afterwards a third
// one tries to sign in every 0.5 s, the host's CPU is watched, and SIGTERM must end it with status 0.

double residentMegabytes(pid_t pid) {
    std::istringstream in(readFile("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// CPU seconds of the host's threads whose name is `name` (the test pattern's "norvale.fixture").
double threadCpuSeconds(pid_t pid, const std::string& name) {
    double total = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        auto comm = readFile(task.path() / "comm");
        if (!comm.empty() && comm.back() == '\n') comm.pop_back();
        if (comm == name) total += cpuSecondsIn((task.path() / "stat").string());
    }
    return total;
}

// The pairing secret once the host has renewed it after `used`.
std::optional<Bytes> nextSecret(Host& host, const Bytes& used) {
    for (int i = 0; i < 200; ++i) {
        if (auto url = host.link(); url && url->secret != used) return url->secret;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

// A signed-in device pinging every 100 ms on a thread of its own; the replies' delays in ms, a
// reply that never came counted as lost.
struct PingProbe {
    std::unique_ptr<test::SealedPeer> peer;
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::vector<double> delays;
    int lost = 0;
    std::thread thread;

    PingProbe(uint16_t port, const Bytes& token)
        : peer(std::make_unique<test::SealedPeer>("127.0.0.1", port, "bench-device", token, AuthMethod::token)) {
        if (!peer->signedIn()) return;
        thread = std::thread([this] {
            for (int id = 1; !stop; ++id) {
                auto t0 = Clock::now();
                bool answered = peer->send(R"({"t":"ping","id":)" + std::to_string(id) + "}") && peer->next("pong");
                std::lock_guard guard(lock);
                if (answered) delays.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                else if (++lost > 3) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    ~PingProbe() { finish(); }
    void finish() {
        stop = true;
        if (thread.joinable()) thread.join();
    }
    double worst() {
        std::lock_guard guard(lock);
        return delays.empty() ? 0 : *std::max_element(delays.begin(), delays.end());
    }
    double median() {
        std::lock_guard guard(lock);
        if (delays.empty()) return 0;
        auto copy = delays;
        std::nth_element(copy.begin(), copy.begin() + long(copy.size() / 2), copy.end());
        return copy[copy.size() / 2];
    }
};

struct SignedInRow {
    std::string flood;
    bool desktop = false;
    bool ran = false;
    long requests = 0;
    std::string floodEnd;  // how the flooding device's connection ended
    double rssBefore = 0, rssAfter = 0, peak = 0;
    double pingWorst = 0, pingMedian = 0;
    int pingLost = 0;
    int signIns = 0, signInsOK = 0;
    double cpuAfter = 0, fixtureAfter = 0;
    std::string quit;
};

// The status SIGTERM ended the host with, and how long it took; the host is waited for at most
// `limit` seconds.
std::string quitHost(Host& host, double limit = 60) {
    const auto t0 = Clock::now();
    ::kill(host.pid, SIGTERM);
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(host.pid, &status, WNOHANG)) == 0 && secondsSince(t0) < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    char text[64];
    if (done == 0) {
        ::kill(host.pid, SIGKILL);
        ::waitpid(host.pid, nullptr, 0);
        std::snprintf(text, sizeof text, "hung, killed");
    } else if (WIFEXITED(status)) {
        std::snprintf(text, sizeof text, "exit %d, %.1f s", WEXITSTATUS(status), secondsSince(t0));
    } else {
        std::snprintf(text, sizeof text, "signal %d, %.1f s", WTERMSIG(status), secondsSince(t0));
    }
    host.pid = -1;
    return text;
}

using SignedInFlood = std::function<void(SignedInRow&, test::SealedPeer&, const Host&, Clock::time_point until)>;

SignedInRow runSignedIn(const std::string& name, const fs::path& dir, bool desktop, std::vector<std::string> extra,
                        int receiveBuffer, int seconds, int afterSeconds, const SignedInFlood& flood) {
    SignedInRow row{name, desktop};
    Host host(dir, desktop, std::move(extra));
    SerialQueue client("bench.client");
    auto link = host.link();
    if (!link || (desktop && !host.showMainWindow())) {
        std::fprintf(stderr, "%s: the host did not start\n%s", name.c_str(), readFile(dir / "host.log").c_str());
        return row;
    }
    if (desktop) std::this_thread::sleep_for(std::chrono::seconds(2));
    auto token = bench::signIn(client, host.port, link->secret, true);
    auto floodSecret = token ? nextSecret(host, link->secret) : std::nullopt;
    if (!floodSecret) {
        std::fprintf(stderr, "%s: pairing failed\n%s", name.c_str(), readFile(dir / "host.log").c_str());
        return row;
    }
    // The flooding device takes what it asked for only when `flood` reads; a small receive buffer
    // makes one that does not read hold up the host at once.
    test::SealedPeer attacker("127.0.0.2", host.port, "bench-flood", *floodSecret, AuthMethod::qr, receiveBuffer);
    PingProbe probe(host.port, *token);
    if (!attacker.signedIn() || !probe.peer->signedIn()) {
        std::fprintf(stderr, "%s: sign-in failed\n%s", name.c_str(), readFile(dir / "host.log").c_str());
        return row;
    }
    row.ran = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    row.rssBefore = residentMegabytes(host.pid);
    flood(row, attacker, host, Clock::now() + std::chrono::seconds(seconds));
    row.rssAfter = residentMegabytes(host.pid);
    row.peak = host.peakMegabytes();
    if (row.floodEnd.empty()) row.floodEnd = attacker.socket().closedByPeer() ? "closed" : "open";
    probe.finish();
    row.pingWorst = probe.worst();
    row.pingMedian = probe.median();
    row.pingLost = probe.lost;
    // After the flood: a new device signs in every 0.5 s, and the host's CPU (and the test
    // pattern's thread) is what the flood left behind.
    const double cpu0 = host.cpuSeconds();
    const double fixture0 = threadCpuSeconds(host.pid, "norvale.fixture");
    const auto after0 = Clock::now();
    while (secondsSince(after0) < afterSeconds) {
        ++row.signIns;
        if (bench::signIn(client, host.port, *token, false)) ++row.signInsOK;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    row.cpuAfter = 100.0 * (host.cpuSeconds() - cpu0) / secondsSince(after0);
    row.fixtureAfter = 100.0 * (threadCpuSeconds(host.pid, "norvale.fixture") - fixture0) / secondsSince(after0);
    row.quit = quitHost(host);
    return row;
}

// Gives up once the host holds this much, so an unbounded host does not take the machine down.
constexpr double rssCeilingMB = 2500;

void clipboardFlood(SignedInRow& row, test::SealedPeer& attacker, const Host& host, Clock::time_point until,
                    bool reads) {
    attacker.send(R"({"t":"clipboard_set","s":")" + std::string(1 << 20, 'c') + R"("})");
    std::atomic<bool> done{false};
    std::thread reader;
    if (reads)
        reader = std::thread([&] {
            while (!done && attacker.nextJSON()) {
            }
        });
    while (Clock::now() < until) {
        if (!attacker.sendRepeated({R"({"t":"clipboard_get"})"}, 64)) {
            // The host closed it, or left its requests unread for the socket's five seconds.
            row.floodEnd = attacker.socket().closedByPeer() ? "closed" : "send stalled";
            break;
        }
        row.requests += 64;
        if (residentMegabytes(host.pid) > rssCeilingMB) {
            row.floodEnd = "open, RSS ceiling";
            break;
        }
    }
    done = true;
    if (reader.joinable()) {
        ::shutdown(attacker.socket().fd(), SHUT_RDWR);
        reader.join();
    }
}

void streamToggles(SignedInRow& row, test::SealedPeer& attacker, const Host& host, Clock::time_point until) {
    while (Clock::now() < until && residentMegabytes(host.pid) < rssCeilingMB) {
        if (!attacker.sendRepeated({R"({"t":"stream"})", R"({"t":"stream_stop"})"}, 100)) {
            row.floodEnd = "closed";
            break;
        }
        row.requests += 100;
    }
    // Its own stop comes last, and then it leaves.
    attacker.send(R"({"t":"stream_stop"})");
    ::shutdown(attacker.socket().fd(), SHUT_RDWR);
    if (row.floodEnd.empty()) row.floodEnd = "left";
}

void signedInFloods(const fs::path& base, bool desktopToo) {
    const int seconds = std::getenv("SIGNED_IN_SECONDS") ? std::atoi(std::getenv("SIGNED_IN_SECONDS")) : 10;
    const int afterSeconds = std::getenv("SIGNED_IN_AFTER_SECONDS") ? std::atoi(std::getenv("SIGNED_IN_AFTER_SECONDS")) : 10;
    // A test pattern of a 1920x1080 screen: each new source scales it to the stream's size.
    const auto pattern = base / "pattern.png";
    {
        fs::create_directories(base);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1920, 1080);
        cairo_t* cr = cairo_create(surface);
        cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 1920, 1080);
        cairo_pattern_add_color_stop_rgb(gradient, 0, 0.1, 0.2, 0.6);
        cairo_pattern_add_color_stop_rgb(gradient, 1, 0.9, 0.5, 0.1);
        cairo_set_source(cr, gradient);
        cairo_paint(cr);
        cairo_pattern_destroy(gradient);
        cairo_destroy(cr);
        cairo_surface_write_to_png(surface, pattern.c_str());
        cairo_surface_destroy(surface);
    }
    struct Case {
        std::string name;
        std::vector<std::string> extra;
        int receiveBuffer;
        SignedInFlood flood;
    };
    const std::vector<Case> cases{
        {"clipboard_get, unread", {}, 4096, [](auto& r, auto& a, auto& h, auto u) { clipboardFlood(r, a, h, u, false); }},
        {"clipboard_get, read", {}, 0, [](auto& r, auto& a, auto& h, auto u) { clipboardFlood(r, a, h, u, true); }},
        {"stream toggles", {}, 0, streamToggles},
        {"stream toggles, pattern", {"--test-pattern", pattern.string()}, 0, streamToggles},
    };
    std::vector<SignedInRow> rows;
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto dir = base / ("signed-in-" + std::to_string(i));
        for (bool desktop : {false, true}) {
            if (desktop && !desktopToo) continue;
            // The stream floods run 5 s, as a device would toggle for a moment.
            const int length = cases[i].name.starts_with("stream") ? std::min(seconds, 5) : seconds;
            rows.push_back(runSignedIn(cases[i].name, dir / (desktop ? "desktop" : "headless"), desktop,
                                       cases[i].extra, cases[i].receiveBuffer, length, afterSeconds, cases[i].flood));
        }
    }
    std::printf("\n-- one signed-in device on 127.0.0.2 asking as fast as it can (%d s; stream toggles 5 s), a device "
                "on 127.0.0.1 pinging every 0.1 s, then %d s after\n",
                seconds, afterSeconds);
    std::printf("%-24s %-8s %9s %-18s %15s %16s %9s %11s %9s %9s %s\n", "flood", "host", "requests", "flooder",
                "RSS MB bef/aft", "ping ms med/max", "ping lost", "sign-ins", "CPU after", "fixture", "SIGTERM");
    for (const auto& r : rows) {
        const char* kind = r.desktop ? "window" : "headless";
        if (!r.ran) {
            std::printf("%-24s %-8s did not run (see above)\n", r.flood.c_str(), kind);
            continue;
        }
        std::printf("%-24s %-8s %9ld %-18s %6.0f / %-6.0f %7.1f / %-7.1f %9d %4d / %-4d %8.1f%% %8.1f%% %s\n",
                    r.flood.c_str(), kind, r.requests, r.floodEnd.c_str(), r.rssBefore, r.rssAfter, r.pingMedian,
                    r.pingWorst, r.pingLost, r.signInsOK, r.signIns, r.cpuAfter, r.fixtureAfter, r.quit.c_str());
    }
}

// MARK: - Main-thread floods

// One signed-in device on 127.0.0.2 asks the desktop application, for MAIN_FLOOD_SECONDS (5) and
// reading nothing, for work it does on its main thread: app_hide of a process that does not exist,
// clipboard_set "x", app_activate of a running application (a window of this program's own) and
// apps_get. The main window is open on the Xvfb, with openbox managing the windows. Per flood: the
// commands sent, how the flooder's connection ended, another device's pings meanwhile, how long
// after the flood (the flooding device gone) the main window answers "show" to a second launch for
// the same state folder (tried again until it is answered), RSS before and after, and how SIGTERM
// ends the host then; and, from a second host under the same flood, how SIGTERM in the middle of it
// ends the host.

// openbox on $DISPLAY, until destroyed; owning WM_S0 once started() says so.
struct WindowManager {
    pid_t pid = -1;
    WindowManager() {
        pid = ::fork();
        if (pid == 0) {
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execlp("openbox", "openbox", nullptr);
            ::_exit(127);
        }
    }
    ~WindowManager() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
    bool started() const {
        Display* display = XOpenDisplay(nullptr);
        if (!display) return false;
        const Atom selection = XInternAtom(display, "WM_S0", False);
        bool owned = false;
        for (int i = 0; i < 100 && !owned; ++i) {
            owned = XGetSelectionOwner(display, selection) != None;
            if (!owned) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        XCloseDisplay(display);
        return owned;
    }
};

// A mapped, managed window of this program's own, so that the desktop lists one application (this
// process) for the devices to activate.
struct OwnWindow {
    Display* display = XOpenDisplay(nullptr);
    OwnWindow() {
        if (!display) return;
        Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 320, 200, 0, 0, 0xffffff);
        XStoreName(display, window, "Flood bench");
        XClassHint hint{const_cast<char*>("floodbench"), const_cast<char*>("FloodBench")};
        XSetClassHint(display, window, &hint);
        const long pid = ::getpid();
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
        XMapWindow(display, window);
        XSync(display, False);
    }
    ~OwnWindow() {
        if (display) XCloseDisplay(display);
    }
};

struct MainThreadRow {
    std::string flood;
    bool ran = false;
    long requests = 0;
    std::string floodEnd;
    double pingMedian = 0, pingWorst = 0;
    std::optional<double> show;
    double rssBefore = 0, rssAfter = 0;
    std::string quitAfter, quitDuring;
};

// Sends `command` in writes of 64 until `until` or until the host closes; the count sent.
long floodWith(test::SealedPeer& attacker, const std::string& command, Clock::time_point until, std::string& end) {
    long sent = 0;
    while (Clock::now() < until) {
        if (!attacker.sendRepeated({command}, 64)) {
            end = attacker.socket().closedByPeer() ? "closed" : "send stalled";
            break;
        }
        sent += 64;
    }
    return sent;
}

using Devices = std::vector<std::unique_ptr<test::SealedPeer>>;

// A desktop host with its main window shown, a device pinging it and `count` flooding devices signed
// in (from 127.0.0.2 on); `run` gets them once all are there. False (with the host's log) when they
// could not be had.
bool withFloodedHost(const fs::path& dir, int count, const std::function<void(Host&, PingProbe&, Devices&)>& run) {
    Host host(dir, true);
    SerialQueue client("bench.client");
    auto link = host.link();
    if (!link || !host.showMainWindow()) {
        std::fprintf(stderr, "%s: the host did not start\n%s", dir.c_str(), readFile(dir / "host.log").c_str());
        return false;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    auto token = bench::signIn(client, host.port, link->secret, true);
    Devices devices;
    Bytes used = link->secret;
    for (int i = 0; token && i < count; ++i) {
        auto secret = nextSecret(host, used);
        if (!secret) break;
        const std::string source = "127.0.0." + std::to_string(2 + i);
        devices.push_back(std::make_unique<test::SealedPeer>(source.c_str(), host.port, "bench-flood-" + std::to_string(i),
                                                             *secret, AuthMethod::qr, 4096));
        used = *secret;
    }
    if (int(devices.size()) < count) {
        std::fprintf(stderr, "%s: pairing failed\n%s", dir.c_str(), readFile(dir / "host.log").c_str());
        return false;
    }
    PingProbe probe(host.port, *token);
    const bool signedIn = std::all_of(devices.begin(), devices.end(), [](const auto& d) { return d->signedIn(); });
    if (!signedIn || !probe.peer->signedIn()) {
        std::fprintf(stderr, "%s: sign-in failed\n%s", dir.c_str(), readFile(dir / "host.log").c_str());
        return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    run(host, probe, devices);
    return true;
}

void mainThreadFloods(const fs::path& base) {
    const int seconds = std::getenv("MAIN_FLOOD_SECONDS") ? std::atoi(std::getenv("MAIN_FLOOD_SECONDS")) : 5;
    // A host that takes longer is reported as not answering.
    constexpr double limit = 150;
    WindowManager wm;
    if (!wm.started()) {
        std::printf("\n-- main-thread floods: openbox did not start\n");
        return;
    }
    OwnWindow window;
    const std::string ownPid = std::to_string(::getpid());
    const std::vector<std::pair<std::string, std::string>> floods{
        {"no flood", ""},
        {"app_hide, pid 999999", R"({"t":"app_hide","pid":999999})"},
        {"clipboard_set \"x\"", R"({"t":"clipboard_set","s":"x"})"},
        {"app_activate, running", R"({"t":"app_activate","pid":)" + ownPid + "}"},
        {"apps_get", R"({"t":"apps_get"})"},
    };
    std::printf("\n-- one signed-in device on 127.0.0.2 asking for main-thread work for %d s, reading nothing, against the"
                " desktop application\n   (main window open, openbox); a device on 127.0.0.1 pings every 0.1 s. Then the"
                " flooder leaves: when the\n   main window answers a second launch's \"show\", the RSS, and SIGTERM; and"
                " SIGTERM to another host %d s into the same flood\n",
                seconds, seconds);
    std::printf("%-24s %9s %-14s %16s %10s %15s %-18s %-18s\n", "flood", "requests", "flooder", "ping ms med/max",
                "show after", "RSS MB bef/aft", "SIGTERM after", "SIGTERM during");
    std::fflush(stdout);
    for (size_t i = 0; i < floods.size(); ++i) {
        const auto& [name, command] = floods[i];
        MainThreadRow row{name};
        const auto dir = base / ("main-thread-" + std::to_string(i));
        row.ran = withFloodedHost(dir / "after", 1, [&](Host& host, PingProbe& probe, Devices& devices) {
            auto& attacker = *devices.front();
            row.rssBefore = residentMegabytes(host.pid);
            const auto until = Clock::now() + std::chrono::seconds(seconds);
            if (!command.empty()) row.requests = floodWith(attacker, command, until, row.floodEnd);
            std::this_thread::sleep_until(until);
            if (row.floodEnd.empty()) row.floodEnd = attacker.socket().closedByPeer() ? "closed" : "open, leaves";
            // The device goes.
            ::shutdown(attacker.socket().fd(), SHUT_RDWR);
            const auto ended = Clock::now();
            probe.finish();
            row.pingMedian = probe.median();
            row.pingWorst = probe.worst();
            while (!row.show && secondsSince(ended) < limit)
                if (host.showMainWindow()) row.show = secondsSince(ended);
            row.rssAfter = residentMegabytes(host.pid);
            row.quitAfter = quitHost(host, limit);
        });
        if (!row.ran) {
            std::printf("%-24s did not run (see above)\n", row.flood.c_str());
            continue;
        }
        withFloodedHost(dir / "during", 1, [&](Host& host, PingProbe&, Devices& devices) {
            auto& attacker = *devices.front();
            std::string end;
            std::thread flooding;
            if (!command.empty())
                flooding = std::thread(
                    [&] { floodWith(attacker, command, Clock::now() + std::chrono::seconds(seconds + 30), end); });
            std::this_thread::sleep_for(std::chrono::seconds(seconds));
            row.quitDuring = quitHost(host, limit);
            ::shutdown(attacker.socket().fd(), SHUT_RDWR);
            if (flooding.joinable()) flooding.join();
        });
        char show[32];
        if (row.show) std::snprintf(show, sizeof show, "%.2f s", *row.show);
        else std::snprintf(show, sizeof show, "> %.0f s", limit);
        std::printf("%-24s %9ld %-14s %7.1f / %-7.1f %10s %6.0f / %-6.0f %-18s %-18s\n", row.flood.c_str(),
                    row.requests, row.floodEnd.empty() ? "-" : row.floodEnd.c_str(), row.pingMedian, row.pingWorst, show,
                    row.rssBefore, row.rssAfter, row.quitAfter.c_str(), row.quitDuring.c_str());
        std::fflush(stdout);
    }
}

// MARK: - Bursts of application commands, and commands kept under way

// A device that uses the desktop application normally, reading its answers: bursts of app_hide of a
// process that does not exist written at once, and app_activate of a running application tapped a
// few times a second through a link that stalls (the taps of the stall arrive together). Per row:
// the commands sent, the applications lists answered (one ends each command), and whether and when
// the host closed the device. Then three devices each keeping 16 app_quit under way against an
// application of 42 windows that ignore closing, for COMMANDS_SECONDS (20): how long a second
// launch's "show" takes meanwhile (median and max), and the host's CPU.

// A device's reading, as a device does it, on a thread of its own: the applications lists it is
// sent, `onList` after each, and when the host closed it.
class ListReader {
public:
    ListReader(test::SealedPeer& peer, std::function<void()> onList = {})
        : peer_(peer), thread_([this, onList = std::move(onList)] {
              while (!stop_) {
                  if (auto json = peer_.nextJSON()) {
                      if (NorvaleJSON::messageType(*json) != "apps") continue;
                      ++lists_;
                      if (onList && !stop_) onList();
                  } else if (peer_.socket().closedByPeer()) {
                      if (!stop_) closedAt_ = secondsSince(start_);
                      return;
                  }
              }
          }) {}
    ~ListReader() { finish(); }
    // The device goes.
    void finish() {
        stop_ = true;
        ::shutdown(peer_.socket().fd(), SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
    }
    int lists() const { return lists_; }
    // Seconds from the reader's start; absent while the host keeps the device.
    std::optional<double> closedAt() const {
        const double at = closedAt_;
        return at < 0 ? std::nullopt : std::optional(at);
    }

private:
    test::SealedPeer& peer_;
    const Clock::time_point start_ = Clock::now();
    std::atomic<bool> stop_{false};
    std::atomic<int> lists_{0};
    std::atomic<double> closedAt_{-1};
    std::thread thread_;
};

// What a device asked, the answers it took, and whether and when the host closed it.
struct AnsweredRow {
    std::string name;
    bool ran = false;
    int asked = 0, answers = 0;
    std::optional<double> closedAfter;
};

void printAnsweredRows(const char* kind, const char* asked, const std::vector<AnsweredRow>& rows) {
    std::printf("%-28s %7s %8s %s\n", kind, asked, "answers", "closed");
    for (const auto& r : rows) {
        if (!r.ran) {
            std::printf("%-28s did not run (see above)\n", r.name.c_str());
            continue;
        }
        char closed[32] = "no";
        if (r.closedAfter) std::snprintf(closed, sizeof closed, "after %.2f s", *r.closedAfter);
        std::printf("%-28s %7d %8d %s\n", r.name.c_str(), r.asked, r.answers, closed);
    }
    std::fflush(stdout);
}

// Waits until `reader` has `count` lists or the host closed the device, at most `limit` seconds.
void awaitLists(const ListReader& reader, int count, double limit) {
    const auto t0 = Clock::now();
    while (reader.lists() < count && !reader.closedAt() && secondsSince(t0) < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

AnsweredRow burst(const fs::path& dir, int count) {
    AnsweredRow row{std::to_string(count) + " app_hide at once"};
    row.ran = withFloodedHost(dir, 1, [&](Host&, PingProbe&, Devices& devices) {
        ListReader reader(*devices.front());
        if (devices.front()->sendRepeated({R"({"t":"app_hide","pid":999999})"}, count)) row.asked = count;
        awaitLists(reader, count, 10);
        row.answers = reader.lists();
        row.closedAfter = reader.closedAt();
    });
    return row;
}

// Taps `perSecond` times a second for 2 s, through a stall of `stall` s whose taps then go at once,
// and on for 3 s.
AnsweredRow tapping(const fs::path& dir, int perSecond, int stall, const std::string& command) {
    AnsweredRow row{"app_activate " + std::to_string(perSecond) + "/s, " + std::to_string(stall) + " s stall"};
    row.ran = withFloodedHost(dir, 1, [&](Host&, PingProbe&, Devices& devices) {
        auto& device = *devices.front();
        ListReader reader(device);
        const auto start = Clock::now();
        const double stallFrom = 2, stallUntil = 2.0 + stall, end = stallUntil + 3;
        int held = 0;
        for (int i = 0; double(i) / perSecond < end && !reader.closedAt(); ++i) {
            const double at = double(i) / perSecond;
            std::this_thread::sleep_until(start + std::chrono::milliseconds(long(at * 1000)));
            if (at >= stallFrom && at < stallUntil) {
                ++held;
                continue;
            }
            if (held > 0) {
                if (!device.sendRepeated({command}, held)) break;
                row.asked += std::exchange(held, 0);
            }
            if (!device.send(command)) break;
            ++row.asked;
        }
        awaitLists(reader, row.asked, 5);
        row.answers = reader.lists();
        row.closedAfter = reader.closedAt();
    });
    return row;
}

// An application of `count` windows, each taking WM_DELETE_WINDOW and staying, in a process of its own.
struct StubbornApp {
    pid_t pid = -1;
    explicit StubbornApp(int count) {
        pid = ::fork();
        if (pid != 0) return;
        Display* display = XOpenDisplay(nullptr);
        if (!display) ::_exit(2);
        Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
        const long self = ::getpid();
        for (int i = 0; i < count; ++i) {
            Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 20 * i, 10 * i, 240, 160, 0, 0,
                                                0xdddddd);
            XClassHint hint{const_cast<char*>("stubborn"), const_cast<char*>("Stubborn")};
            XSetClassHint(display, window, &hint);
            XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(&self), 1);
            XSetWMProtocols(display, window, &deleteWindow, 1);
            XMapWindow(display, window);
        }
        XFlush(display);
        for (XEvent event;;) XNextEvent(display, &event);
    }
    ~StubbornApp() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

struct QuitsRow {
    bool ran = false;
    long quits = 0;
    int closed = 0;
    std::vector<double> shows;
    double cpu = 0, mainCpu = 0;
};

QuitsRow waitingQuits(const fs::path& dir, int seconds, const StubbornApp& app) {
    // The most a device may have under way without being slowed.
    constexpr int underWay = 16;
    QuitsRow row;
    const std::string quit = R"({"t":"app_quit","pid":)" + std::to_string(app.pid) + "}";
    row.ran = withFloodedHost(dir, 3, [&](Host& host, PingProbe&, Devices& devices) {
        // Each device sends a quit for each one answered: 16 under way all along.
        std::vector<std::unique_ptr<ListReader>> readers;
        for (auto& device : devices) {
            auto& peer = *device;
            peer.sendRepeated({quit}, underWay);
            readers.push_back(std::make_unique<ListReader>(peer, [&peer, &quit] { peer.send(quit); }));
        }
        // The first quits' wait under way.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double cpu0 = host.cpuSeconds(), main0 = host.mainThreadCpuSeconds();
        const auto t0 = Clock::now();
        while (secondsSince(t0) < seconds) {
            const auto shown0 = Clock::now();
            if (host.showMainWindow()) row.shows.push_back(secondsSince(shown0));
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        row.cpu = 100.0 * (host.cpuSeconds() - cpu0) / secondsSince(t0);
        row.mainCpu = 100.0 * (host.mainThreadCpuSeconds() - main0) / secondsSince(t0);
        for (auto& reader : readers) {
            row.quits += reader->lists();
            if (reader->closedAt()) ++row.closed;
            reader->finish();
        }
    });
    return row;
}

void commandRows(const fs::path& base) {
    const int seconds = std::getenv("COMMANDS_SECONDS") ? std::atoi(std::getenv("COMMANDS_SECONDS")) : 20;
    WindowManager wm;
    if (!wm.started()) {
        std::printf("\n-- application commands: openbox did not start\n");
        return;
    }
    OwnWindow window;
    const std::string activate = R"({"t":"app_activate","pid":)" + std::to_string(::getpid()) + "}";
    std::vector<AnsweredRow> rows{
        burst(base / "burst-17", 17),
        burst(base / "burst-40", 40),
        tapping(base / "tapping-2", 2, 9, activate),
        tapping(base / "tapping-3", 3, 6, activate),
    };
    std::printf("\n-- a device reading its answers sends application commands to the desktop application (openbox);"
                " answers: applications lists\n");
    printAnsweredRows("commands", "sent", rows);

    StubbornApp app(42);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    auto quits = waitingQuits(base / "quits", seconds, app);
    std::printf("\n-- three devices each keeping 16 app_quit under way against an application of 42 windows that\n"
                "   ignore closing, %d s: a second launch's \"show\" every 0.5 s, the host's CPU (%% of one core)\n",
                seconds);
    if (!quits.ran) {
        std::printf("did not run (see above)\n");
        return;
    }
    auto& shows = quits.shows;
    std::sort(shows.begin(), shows.end());
    std::printf("quits answered %ld, devices closed %d, shows %zu, show median %.2f s, max %.2f s, host CPU %.0f%%,"
                " main thread %.0f%%\n",
                quits.quits, quits.closed, shows.size(), shows.empty() ? 0 : shows[shows.size() / 2],
                shows.empty() ? 0 : shows.back(), quits.cpu, quits.mainCpu);
}

// MARK: - A slow reader of a large clipboard

// A device sets the desktop application's clipboard to 15 MiB of text, then asks for it every few
// seconds and reads at a few MB/s, for SLOW_READER_SECONDS (40): the requests it made, the answers it
// took, and whether and when the host closed it.
AnsweredRow slowReader(const std::string& name, const fs::path& dir, double every, double megabytesPerSecond,
                         int seconds) {
    AnsweredRow row{name};
    Host host(dir, true);
    auto link = host.link();
    if (!link) {
        std::fprintf(stderr, "%s: the host did not start\n%s", name.c_str(), readFile(dir / "host.log").c_str());
        return row;
    }
    test::SealedPeer reader("127.0.0.2", host.port, "bench-reader", link->secret, AuthMethod::qr, 65536);
    if (!reader.signedIn() || !reader.send(R"({"t":"clipboard_set","s":")" + std::string(15 << 20, 'c') + R"("})") ||
        !reader.next("notice")) {
        std::fprintf(stderr, "%s: the clipboard was not set\n%s", name.c_str(), readFile(dir / "host.log").c_str());
        return row;
    }
    row.ran = true;
    reader.limitReading(megabytesPerSecond * 1e6);
    const auto start = Clock::now();
    std::atomic<bool> stop{false}, closed{false};
    std::atomic<int> answers{0};
    std::thread reading([&] {
        while (!stop) {
            auto json = reader.nextJSON();
            if (json && NorvaleJSON::messageType(*json) == "clipboard") ++answers;
            // Not when this side ends it.
            if (!json && !stop && reader.socket().closedByPeer()) {
                row.closedAfter = secondsSince(start);
                closed = true;
                return;
            }
        }
    });
    for (int i = 0; secondsSince(start) < seconds && !closed; ++i) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(long(1000 * every * i)));
        if (closed || !reader.send(R"({"t":"clipboard_get"})")) break;
        ++row.asked;
    }
    stop = true;
    ::shutdown(reader.socket().fd(), SHUT_RDWR);
    reading.join();
    row.answers = answers;
    return row;
}

void slowReaders(const fs::path& base) {
    const int seconds = std::getenv("SLOW_READER_SECONDS") ? std::atoi(std::getenv("SLOW_READER_SECONDS")) : 40;
    std::vector<AnsweredRow> rows{
        slowReader("every 5 s, 1 MB/s", base / "slow-reader-0", 5, 1, seconds),
        slowReader("every 2 s, 3 MB/s", base / "slow-reader-1", 2, 3, seconds),
    };
    std::printf("\n-- a device asking the desktop application for its 15 MiB clipboard and reading slowly, %d s\n",
                seconds);
    printAnsweredRows("reader", "asked", rows);
}

}  // namespace

int main() {
    const int seconds = std::getenv("FLOOD_SECONDS") ? std::atoi(std::getenv("FLOOD_SECONDS")) : 20;
    const int afterSeconds = std::getenv("FLOOD_AFTER_SECONDS") ? std::atoi(std::getenv("FLOOD_AFTER_SECONDS")) : 5;
    const char* display = std::getenv("DISPLAY");
    const bool desktopToo = display && *display;
    const auto base = fs::temp_directory_path() / ("norvale-floods-" + std::to_string(::getpid()));
    std::signal(SIGPIPE, SIG_IGN);

    using Flood = std::function<void(std::atomic<bool>&, const Host&)>;
    const std::vector<std::pair<std::string, Flood>> floods{
        {"no flood", [](std::atomic<bool>&, const Host&) {}},
        {"40 idle connections",
         [](std::atomic<bool>& stop, const Host& host) {
             holdConnections(stop, host.port, 40, 0, [](LoopbackPeer&) {}, {}, std::chrono::milliseconds(0));
         }},
        {"4 threads of hellos",
         [](std::atomic<bool>& stop, const Host& host) {
             const std::string hello = framedHello();
             std::vector<std::thread> threads;
             for (int t = 0; t < 4; ++t)
                 threads.emplace_back([&] {
                     std::vector<std::unique_ptr<LoopbackPeer>> held;
                     // Bounded in count as well as in time.
                     for (int i = 0; i < 200000 && !stop; ++i) {
                         held.push_back(std::make_unique<LoopbackPeer>(attacker, host.port));
                         held.back()->send(hello);
                         if (held.size() > 8) held.erase(held.begin());
                     }
                 });
             for (auto& t : threads) t.join();
         }},
        {"100 slow heads",
         [](std::atomic<bool>& stop, const Host& host) {
             holdConnections(
                 stop, host.webPort, 100, 0, [](LoopbackPeer& p) { p.send("G"); }, [](LoopbackPeer& p) { p.send("E"); },
                 std::chrono::seconds(1));
         }},
        {"70 unread 20 MB files",
         [](std::atomic<bool>& stop, const Host& host) {
             holdConnections(
                 stop, host.webPort, 70, 4096,
                 [](LoopbackPeer& p) { p.send("GET /connect/big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"); }, {},
                 std::chrono::milliseconds(0));
         }},
    };

    // FLOOD_CROWDS_ONLY=1 runs the crowds of addresses alone.
    const bool crowdsOnly = std::getenv("FLOOD_CROWDS_ONLY") != nullptr;
    std::vector<Row> rows;
    // SIGNED_IN_ONLY=1 runs only the signed-in device's floods below.
    const bool signedInOnly = std::getenv("SIGNED_IN_ONLY") != nullptr;
    // MAIN_THREAD_ONLY=1 runs only the main-thread floods, the slow reader and the application commands,
    // which need a display; COMMANDS_ONLY=1 only the application commands.
    const bool commandsOnly = std::getenv("COMMANDS_ONLY") != nullptr;
    const bool mainThreadOnly = std::getenv("MAIN_THREAD_ONLY") != nullptr || commandsOnly;
    for (size_t i = 0; i < floods.size() && !crowdsOnly && !signedInOnly && !mainThreadOnly; ++i) {
        const auto& [name, flood] = floods[i];
        const auto dir = base / std::to_string(i);
        rows.push_back(run(name, dir / "headless", seconds, afterSeconds, false, flood));
        if (desktopToo) rows.push_back(run(name, dir / "desktop", seconds, afterSeconds, true, flood));
    }
    // FLOOD_KEEP=1 keeps the hosts' folders and logs for a look afterwards.
    std::error_code ignored;
    if (!std::getenv("FLOOD_KEEP")) fs::remove_all(base, ignored);

    if (!desktopToo) std::printf("(no DISPLAY: headless hosts only)\n");
    if (!crowdsOnly && !signedInOnly && !mainThreadOnly)
        std::printf("%-22s %-8s %11s %9s %9s %8s %11s %11s %11s %9s %6s\n", "flood", "host", "sign-ins", "median ms",
                    "page", "host CPU", "main+device", "main, flood", "main after", "peak RSS", "log");
    for (const auto& r : rows) {
        const char* kind = r.desktop ? "window" : "headless";
        if (!r.ran) {
            std::printf("%-22s %-8s did not run (see above)\n", r.flood.c_str(), kind);
            continue;
        }
        std::printf("%-22s %-8s %4d / %-4d %9.1f %3d / %-3d %7.1f%% %10.1f%% %10.1f%% %10.1f%% %6.0f MB %6zu\n",
                    r.flood.c_str(), kind, r.signInsOK, r.signIns, r.medianMs, r.pagesOK, r.pages, r.cpuPercent,
                    r.mainTriesPercent, r.mainAlonePercent, r.mainAfterPercent, r.peakMB, r.logLines);
    }

    const int crowdSeconds = std::getenv("FLOOD_CROWD_SECONDS") ? std::atoi(std::getenv("FLOOD_CROWD_SECONDS")) : 15;
    if (!signedInOnly && !mainThreadOnly) runCrowds(base, crowdSeconds, desktopToo);
    if (!crowdsOnly && !mainThreadOnly) signedInFloods(base, desktopToo);
    if (!crowdsOnly && desktopToo) {
        if (!commandsOnly) {
            mainThreadFloods(base);
            slowReaders(base);
        }
        commandRows(base);
    }
    if (!std::getenv("FLOOD_KEEP")) fs::remove_all(base, ignored);
    return 0;
}
