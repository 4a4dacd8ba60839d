// What one device can cost the others and itself, against a host process of this build on loopback
// (no X display: input goes to the debug display and is recorded to /dev/null):
// - one large text: while a signed-in device sends one "text" of TEXT_MIB MiB (15 by default),
//   another signed-in device pings every 10 ms; reported: its slowest pong, its median pong, how
//   long until the texting device's own next ping came back, and the host's peak RSS; beside the
//   same bytes sent as clipboard data, which the host only reads;
// - a device that keeps giving up: beside a hello flood from 127.0.0.2, a device on 127.0.0.1 says
//   hello six times and leaves at once, then tries for GIVE_UP_SECONDS (30 by default), 0.5 s after
//   each try ended, giving each 3 s to be answered; reported: the tries that signed in, and the
//   seconds until the first did.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kit/Base64.hpp"
#include "kit/ClientHandshake.hpp"
#include "kit/Framing.hpp"
#include "kit/NorvaleConnection.hpp"
#include "kit/NorvaleCrypto.hpp"
#include "kit/NorvaleJSON.hpp"
#include "kit/PairURL.hpp"
#include "support/LoopbackPeer.hpp"
#include "BenchExec.hpp"

using namespace norvale;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

namespace {

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The norvale executable of this build, headless, in its own folder.
class HostRun {
public:
    explicit HostRun(const fs::path& dir) : dir_(dir) {
        fs::create_directories(dir);
        auto program = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "src" / "main" / "norvale";
        std::vector<std::string> args{program.string(), "--state-dir", (dir / "state").string(), "--port", "0",
                                      "--no-web", "--no-bonjour", "--qr-file", (dir / "qr.txt").string(),
                                      "--input-sink", "record:/dev/null", "--fake-second-display"};
        pid_ = ::fork();
        if (pid_ != 0) return;
        int log = ::open((dir / "host.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(log, 1);
        ::dup2(log, 2);
        ::setenv("DISPLAY", "", 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus").string()).c_str(), 1);
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
            ::setenv(name, dir.c_str(), 1);
        bench::execOrExit(args);
    }
    ~HostRun() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    // The pairing link as it stands once it differs from `old`; absent after 30 s.
    std::optional<PairURL> link(const std::string& old = {}) const {
        for (auto until = Clock::now() + std::chrono::seconds(30); Clock::now() < until;) {
            auto text = readFile(dir_ / "qr.txt");
            if (text != old)
                if (auto url = PairURL::parse(text)) return url;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::fprintf(stderr, "the host wrote no pairing link:\n%s", readFile(dir_ / "host.log").c_str());
        return std::nullopt;
    }
    std::string linkText() const { return readFile(dir_ / "qr.txt"); }
    double peakMegabytes() const {
        std::istringstream in(readFile("/proc/" + std::to_string(pid_) + "/status"));
        for (std::string line; std::getline(in, line);)
            if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
        return 0;
    }

private:
    fs::path dir_;
    pid_t pid_ = -1;
};

// A device on 127.0.0.1 that says hello at once and signs in by QR secret or by token; it keeps
// the time each pong came back.
class Phone {
public:
    Phone(SerialQueue& queue, uint16_t port, const std::string& id, ByteView key, bool qr)
        : queue_(queue),
          handshake_(id, "Bench " + id, "ios", "x", "1.0", EphemeralKeyPair(), NorvaleCrypto::randomBytes(32),
                     NorvaleCrypto::randomBytes(32)),
          key_(key.begin(), key.end()) {
        connection_ =
            NorvaleConnection::connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), queue);
        queue.sync([&] {
            connection_->setOnEvent([this, qr](NorvaleConnection::Event e) { handle(std::move(e), qr); });
            connection_->start();
        });
    }
    ~Phone() {
        queue_.sync([&] {
            connection_->setOnEvent(nullptr);
            connection_->close(false);
        });
    }
    // Whether the host answered the hello within `patience`; false at once when it closed instead.
    bool answered(std::chrono::milliseconds patience) {
        wait(patience, [&] { return answered_ || closed_; });
        std::lock_guard lock(mutex_);
        return answered_;
    }
    // The token "auth_ok" carried within `patience`, else absent.
    std::optional<Bytes> signedIn(std::chrono::milliseconds patience) {
        if (!wait(patience, [&] { return token_.has_value(); })) return std::nullopt;
        std::lock_guard lock(mutex_);
        return token_;
    }
    void send(std::string json) {
        queue_.sync([&] { connection_->sendJSON(Bytes(json.begin(), json.end())); });
    }
    void ping(int64_t id) {
        {
            std::lock_guard lock(mutex_);
            sent_[id] = Clock::now();
        }
        send("{\"t\":\"ping\",\"id\":" + std::to_string(id) + "}");
    }
    // Milliseconds from sending ping `id` to its pong, once it came.
    std::optional<double> pongDelay(int64_t id, std::chrono::milliseconds patience) {
        if (!wait(patience, [&] { return pongs_.count(id) != 0; })) return std::nullopt;
        std::lock_guard lock(mutex_);
        return Ms(pongs_[id] - sent_[id]).count();
    }
    std::vector<double> pongDelays() {
        std::lock_guard lock(mutex_);
        std::vector<double> delays;
        for (const auto& [id, at] : pongs_) delays.push_back(Ms(at - sent_[id]).count());
        return delays;
    }

private:
    template <typename Condition> bool wait(std::chrono::milliseconds patience, Condition condition) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, patience, condition);
    }
    void handle(NorvaleConnection::Event e, bool qr) {
        using Kind = NorvaleConnection::Event::Kind;
        const auto now = Clock::now();
        if (e.kind == Kind::ready) {
            connection_->sendPlain(handshake_.helloData);
        } else if (e.kind == Kind::plain) {
            auto keys = handshake_.complete(e.bytes).keys;
            connection_->setKeys(keys.clientToHost, keys.hostToClient);
            connection_->send(AuthRequest::make(qr ? AuthMethod::qr : AuthMethod::token,
                                                NorvaleCrypto::proof(key_, keys.transcriptHash, NorvaleRole::client),
                                                std::nullopt));
            std::lock_guard lock(mutex_);
            answered_ = true;
        } else if (e.kind == Kind::json) {
            auto type = NorvaleJSON::messageType(e.bytes);
            std::lock_guard lock(mutex_);
            if (type == "auth_ok") token_ = base64::decode(NorvaleJSON::decode<AuthOK>(e.bytes).token);
            if (type == "pong") pongs_[NorvaleJSON::parseObject(e.bytes)->at("id").get<int64_t>()] = now;
        } else if (e.kind == Kind::closed) {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        changed_.notify_all();
    }

    SerialQueue& queue_;
    ClientHandshake handshake_;
    Bytes key_;
    std::shared_ptr<NorvaleConnection> connection_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool answered_ = false;
    bool closed_ = false;
    std::optional<Bytes> token_;
    std::map<int64_t, Clock::time_point> sent_, pongs_;
};

// Pairs device `id` by the secret of the link on show; its token, or absent.
std::optional<Bytes> pair(const HostRun& host, SerialQueue& queue, const std::string& id) {
    const auto used = host.linkText();
    auto link = PairURL::parse(used);
    if (!link) return std::nullopt;
    Phone phone(queue, link->port, id, link->secret, true);
    auto token = phone.signedIn(std::chrono::seconds(10));
    // The secret is used up: the next pairing reads its successor.
    if (token) host.link(used);
    return token;
}

// `command` is "text", or "clipboard_set" for the same bytes that are only read, never typed.
void largeText(const fs::path& dir, double mebibytes, const std::string& command) {
    HostRun host(dir);
    // A queue each: sealing and writing the large text must not hold the other device's pings here.
    SerialQueue writerQueue("bench.writer"), otherQueue("bench.other");
    auto link = host.link();
    auto writerToken = link ? pair(host, writerQueue, "writer") : std::nullopt;
    auto otherToken = writerToken ? pair(host, otherQueue, "other") : std::nullopt;
    if (!otherToken) return;
    Phone writer(writerQueue, link->port, "writer", *writerToken, false);
    Phone other(otherQueue, link->port, "other", *otherToken, false);
    if (!writer.signedIn(std::chrono::seconds(10)) || !other.signedIn(std::chrono::seconds(10))) {
        std::fprintf(stderr, "signing in again failed\n");
        return;
    }
    const std::string text(size_t(mebibytes * 1024 * 1024), 'a');
    std::atomic<bool> stop{false};
    std::thread pinger([&] {
        for (int64_t id = 1; !stop && id < 100000; ++id) {
            other.ping(id);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto start = Clock::now();
    writer.send("{\"t\":\"" + command + "\",\"s\":\"" + text + "\"}");
    writer.ping(1);
    auto done = writer.pongDelay(1, std::chrono::seconds(120));
    const double writerMs = Ms(Clock::now() - start).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop = true;
    pinger.join();
    auto delays = other.pongDelays();
    if (!done || delays.empty()) {
        std::fprintf(stderr, "no answer to the pings\n");
        return;
    }
    std::sort(delays.begin(), delays.end());
    std::printf("%-34s %10.1f %10.1f %14.1f %12.1f\n",
                ("one " + std::to_string(int(mebibytes)) + " MiB " + command).c_str(), delays.back(),
                delays[delays.size() / 2], writerMs, host.peakMegabytes());
}

std::string framedHello(const std::string& id) {
    ClientHandshake hello(id, "Bench " + id, "ios", "x", "1.0", EphemeralKeyPair(), NorvaleCrypto::randomBytes(32),
                          NorvaleCrypto::randomBytes(32));
    auto framed = Framing::encode(hello.helloData);
    return {framed.begin(), framed.end()};
}

void givingUp(const fs::path& dir, int seconds) {
    HostRun host(dir);
    SerialQueue queue("bench.phones");
    auto link = host.link();
    auto token = link ? pair(host, queue, "quitter") : std::nullopt;
    if (!token) return;
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        const std::string bytes = framedHello("flood");
        std::vector<std::unique_ptr<test::LoopbackPeer>> held;
        for (int i = 0; i < 200000 && !stop; ++i) {
            held.push_back(std::make_unique<test::LoopbackPeer>("127.0.0.2", link->port));
            held.back()->send(bytes);
            if (held.size() > 8) held.erase(held.begin());
        }
    });
    // Six hellos left as soon as they went out: the address's allowance is spent.
    for (int i = 0; i < 6; ++i) test::LoopbackPeer("127.0.0.1", link->port).send(framedHello("quitter"));
    const auto start = Clock::now();
    int tries = 0, in = 0;
    std::optional<double> first;
    while (Clock::now() - start < std::chrono::seconds(seconds)) {
        ++tries;
        Phone phone(queue, link->port, "quitter", *token, false);
        if (phone.answered(std::chrono::seconds(3)) && phone.signedIn(std::chrono::seconds(3))) {
            ++in;
            if (!first) first = std::chrono::duration<double>(Clock::now() - start).count();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    stop = true;
    flood.join();
    char after[32] = "never";
    if (first) std::snprintf(after, sizeof after, "%.1f s", *first);
    std::printf("%-34s %5d / %-4d %16s\n", "a device that gives up after 3 s", in, tries, after);
}

}  // namespace

int main() {
    std::signal(SIGPIPE, SIG_IGN);
    const double mebibytes = std::getenv("TEXT_MIB") ? std::atof(std::getenv("TEXT_MIB")) : 15;
    const int seconds = std::getenv("GIVE_UP_SECONDS") ? std::atoi(std::getenv("GIVE_UP_SECONDS")) : 30;
    const auto base = fs::temp_directory_path() / ("norvale-one-device-" + std::to_string(::getpid()));
    std::printf("%-34s %10s %10s %14s %12s\n", "", "other max", "median ms", "writer's ms", "peak RSS MB");
    largeText(base / "text", mebibytes, "text");
    largeText(base / "clipboard", mebibytes, "clipboard_set");
    std::printf("%-34s %12s %16s\n", "", "signed in", "first one after");
    givingUp(base / "quit", seconds);
    std::error_code ignored;
    // ONE_DEVICE_KEEP=1 keeps the hosts' folders and logs for a look afterwards.
    if (!std::getenv("ONE_DEVICE_KEEP")) fs::remove_all(base, ignored);
    return 0;
}
