// The norvale executable as a child process, with its state in a temporary folder.
#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "kit/ClientHandshake.hpp"
#include "kit/NorvaleConnection.hpp"
#include "kit/NorvaleCrypto.hpp"
#include "kit/NorvaleJSON.hpp"
#include "kit/PairURL.hpp"
#include "support/TestServers.hpp"

using namespace norvale;
using namespace std::chrono_literals;
using Kind = NorvaleConnection::Event::Kind;

namespace {

// A device on the protocol library's client half, its events collected across threads.
class Device {
public:
    Device(SerialQueue& queue, uint16_t port)
        : queue_(queue),
          handshake_("process-test-phone", "Test Phone", "ios", "iPhone15,2", "1.0", EphemeralKeyPair(),
                     NorvaleCrypto::randomBytes(32), NorvaleCrypto::randomBytes(32)) {
        connection = NorvaleConnection::connect(
            asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), queue);
        queue.sync([&] {
            connection->setOnEvent([this](NorvaleConnection::Event e) {
                std::lock_guard lock(mutex_);
                events_.push_back(std::move(e));
                changed_.notify_all();
            });
            connection->start();
        });
    }
    ~Device() {
        queue_.sync([&] { connection->close(false); });
    }

    // The next event of `kind`, skipping others; a `closed` event ends the search.
    NorvaleConnection::Event next(Kind kind) {
        std::unique_lock lock(mutex_);
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (true) {
            if (!changed_.wait_until(lock, deadline, [&] { return !events_.empty(); }))
                return NorvaleConnection::Event{Kind::closed, {}, {}, {}, std::nullopt};
            auto e = std::move(events_.front());
            events_.pop_front();
            if (e.kind == kind || e.kind == Kind::closed) return e;
        }
    }
    bool hello() {
        connection->sendPlain(handshake_.helloData);
        auto answer = next(Kind::plain);
        if (answer.kind != Kind::plain) return false;
        keys = handshake_.complete(answer.bytes).keys;
        connection->setKeys(keys.clientToHost, keys.hostToClient);
        return true;
    }
    void authQR(ByteView secret) {
        connection->send(AuthRequest::make(
            AuthMethod::qr, NorvaleCrypto::proof(secret, keys.transcriptHash, NorvaleRole::client), std::nullopt));
    }
    // The next JSON message of type `t`, skipping others; absent when the connection closed first.
    template <typename T> std::optional<T> expect(const std::string& t) {
        while (true) {
            auto e = next(Kind::json);
            if (e.kind != Kind::json) return std::nullopt;
            if (NorvaleJSON::messageType(e.bytes) == t) return NorvaleJSON::decode<T>(e.bytes);
        }
    }

    std::shared_ptr<NorvaleConnection> connection;
    SessionKeys keys;

private:
    SerialQueue& queue_;
    ClientHandshake handshake_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<NorvaleConnection::Event> events_;
};

std::string hostProgram() {
    auto self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path().parent_path() / "src" / "app" / "norvale").string();
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The signals the process holds back, from /proc.
unsigned long long blockedSignals(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigBlk:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
    return 0;
}

bool holdsBack(int pid, int signal) { return (blockedSignals(pid) >> (signal - 1)) & 1; }

struct Host {
    test::TempDir dir;
    std::string log = dir.file("host.log");

    std::map<std::string, std::string> environment() const {
        // No display, no session bus, no user folders outside the test's own.
        return {{"DISPLAY", ""},
                {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.file("no-bus")},
                {"XDG_CONFIG_HOME", dir.file("config")},
                {"XDG_DATA_HOME", dir.file("data")},
                {"XDG_RUNTIME_DIR", dir.path()}};
    }

    std::vector<std::string> arguments(std::vector<std::string> extra = {}) const {
        std::vector<std::string> args{hostProgram(), "--state-dir", dir.file("state"), "--port", "0",
                                      "--web-port",  "0",           "--no-bonjour",    "--input-sink",
                                      "record:" + dir.file("input.jsonl"), "--qr-file", dir.file("qr.txt")};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    // Logs go to standard error; the shell puts them into the log file, then becomes the host.
    test::ChildProcess startLogged() const {
        std::vector<std::string> argv{"sh", "-c", "exec \"$0\" \"$@\" 2>&1"};
        auto args = arguments();
        argv.insert(argv.end(), args.begin(), args.end());
        return test::ChildProcess(argv, environment(), log);
    }
};

}  // namespace

TEST(HostProcess, SignalsWaitForTheMainQueueAndEndTheHostWithStatusZero) {
    for (int signal : {SIGTERM, SIGINT}) {
        Host host;
        test::ChildProcess process(host.arguments(), host.environment());
        // Sent as soon as the process holds the signals back, usually long before it is running.
        ASSERT_TRUE(test::waitUntil([&] { return !process.running() || holdsBack(process.pid(), signal); }));
        ASSERT_TRUE(process.running());
        EXPECT_EQ(process.signalAndWait(signal, std::chrono::seconds(30)), 0) << "signal " << signal;
    }
}

TEST(HostProcess, LogsItsStartAndStopsInOrderOnSigterm) {
    Host host;
    auto process = host.startLogged();
    ASSERT_TRUE(test::waitUntil([&] { return readFile(host.log).find("started (isolated state: true)") !=
                                             std::string::npos; },
                                std::chrono::seconds(30)))
        << readFile(host.log);
    EXPECT_EQ(process.signalAndWait(SIGTERM, std::chrono::seconds(30)), 0) << readFile(host.log);
    EXPECT_NE(readFile(host.log).find("stopping on signal 15"), std::string::npos);
}

TEST(HostProcess, RefusesABadCommandLineWithStatusTwo) {
    Host host;
    test::ChildProcess process(host.arguments({"--port", "65536"}), host.environment());
    EXPECT_EQ(process.waitExit(std::chrono::seconds(30)), 2);
}

TEST(HostProcess, PairsByTheQRFileAndTellsTheDeviceOnSigterm) {
    Host host;
    auto process = host.startLogged();
    std::optional<PairURL> link;
    ASSERT_TRUE(test::waitUntil([&] { return (link = PairURL::parse(readFile(host.dir.file("qr.txt")))).has_value(); },
                                std::chrono::seconds(30)))
        << readFile(host.log);

    SerialQueue client("test.client");
    Device phone(client, link->port);
    ASSERT_TRUE(phone.hello());
    phone.authQR(link->secret);
    ASSERT_TRUE(phone.expect<AuthOK>("auth_ok")) << readFile(host.log);
    ASSERT_TRUE(phone.expect<HostState>("state"));

    ::kill(process.pid(), SIGTERM);
    auto bye = phone.expect<Bye>("bye");
    ASSERT_TRUE(bye) << readFile(host.log);
    EXPECT_EQ(bye->reason, "host_quit");
    EXPECT_EQ(process.waitExit(std::chrono::seconds(30)), 0) << readFile(host.log);
}
