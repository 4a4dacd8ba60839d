// A host whose device tokens cannot be read for a while, made so the ways a user or a failing disk
// makes them: the token file's mode taken away, the state folder's, or an I/O error opening the file
// (a library preloaded into the host, OUTAGE_SHIM; outage.sh builds it). The host runs as an
// ordinary user (nobody when this runs as root), so modes apply. For each way: what a paired device
// hears on four tries a second apart, what a device pairing by QR meanwhile hears, what was set
// aside and how many tokens the file holds, and what both devices hear once the file reads again
// (the second pairs again with the same code first when it was told to try again).
// Then a crowd of 50 addresses signing in by token for 10 s on 8 threads, a paired device's id and
// a made-up token: how many of its hellos the host answers without an outage and during one (EIO).
// OUTAGE_HOST=/path/to/norvale measures that program (an older build) instead of this build's.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/NorvaleCrypto.hpp"
#include "kit/PairURL.hpp"
#include "support/SealedPeer.hpp"
#include "BenchExec.hpp"

using namespace norvale;
using test::SealedPeer;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uid_t nobody = 65534;

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The host program as an ordinary user, its state in `dir`/state and its QR file in `dir`/qr; with
// OUTAGE_SHIM, opening its token file fails with EIO while `dir`/eio exists.
struct Host {
    fs::path dir;
    pid_t pid = -1;

    explicit Host(fs::path root) : dir(std::move(root)) {
        for (const auto& folder : {dir, dir / "state", dir / "qr"}) {
            fs::create_directories(folder);
            if (::geteuid() == 0 && ::chown(folder.c_str(), nobody, nobody) != 0) std::perror("chown");
        }
        const char* other = std::getenv("OUTAGE_HOST");
        const auto program = other && *other ? fs::path(other)
                                             : fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "src" /
                                                   "main" / "norvale";
        std::vector<std::string> args{program.string(), "--state-dir", (dir / "state").string(), "--port", "0",
                                      "--no-web", "--no-bonjour", "--qr-file", (dir / "qr" / "qr.txt").string()};
        pid = ::fork();
        if (pid != 0) return;
        int log = ::open((dir / "host.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ::dup2(log, 1);
        ::dup2(log, 2);
        ::setenv("DISPLAY", "", 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus").string()).c_str(), 1);
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "HOME"})
            ::setenv(name, dir.c_str(), 1);
        if (const char* shim = std::getenv("OUTAGE_SHIM")) {
            ::setenv("LD_PRELOAD", shim, 1);
            ::setenv("NORVALE_TEST_FAIL_OPEN_PATH", (dir / "state" / "secrets-devices.json").c_str(), 1);
            ::setenv("NORVALE_TEST_FAIL_OPEN_WHILE", (dir / "eio").c_str(), 1);
            ::setenv("NORVALE_TEST_FAIL_OPEN_ERRNO", "5", 1);
        }
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
            ::_exit(126);
        bench::execOrExit(args);
    }
    ~Host() {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }

    // The pairing link on show; absent when the host writes none within 30 s.
    std::optional<PairURL> link() const {
        for (int i = 0; i < 300 && ::waitpid(pid, nullptr, WNOHANG) == 0; ++i) {
            if (auto url = PairURL::parse(readFile(dir / "qr" / "qr.txt"))) return url;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::fprintf(stderr, "the host wrote no pairing link:\n%s", readFile(dir / "host.log").c_str());
        return std::nullopt;
    }
};

// What a device signing in from `source` was told: "auth_ok", the refusal's reason, or "none".
std::string answer(const SealedPeer& peer) {
    if (peer.signedIn()) return "auth_ok";
    return peer.refusal().value_or("none");
}

std::string signIn(uint16_t port, const std::string& id, ByteView key, AuthMethod method,
                   std::optional<Bytes>* token = nullptr) {
    SealedPeer peer("127.0.0.1", port, id, key, method);
    if (token && peer.token()) *token = peer.token();
    return answer(peer);
}

struct Way {
    const char* what;
    // Makes the token file unreadable (true) or readable again (false).
    std::function<void(const fs::path& dir, bool unreadable)> set;
};

void chmodOrSay(const fs::path& path, mode_t mode) {
    if (::chmod(path.c_str(), mode) != 0) std::perror(path.c_str());
}

void outageRow(const Way& way, const fs::path& dir) {
    Host host(dir);
    auto link = host.link();
    if (!link) return;
    std::optional<Bytes> phone, tablet;
    signIn(link->port, "phone", link->secret, AuthMethod::qr, &phone);
    if (!phone) {
        std::printf("%-28s the phone did not pair\n", way.what);
        return;
    }
    way.set(dir, true);
    std::string tries;
    for (int i = 0; i < 4; ++i) {
        if (i) std::this_thread::sleep_for(std::chrono::seconds(1));
        tries += signIn(link->port, "phone", *phone, AuthMethod::token) + " ";
    }
    const auto during = host.link();
    const std::string pairing = during ? signIn(link->port, "tablet", during->secret, AuthMethod::qr, &tablet) : "-";
    std::string aside;
    for (const auto& entry : fs::directory_iterator(dir / "state"))
        if (entry.path().extension() == ".corrupt") aside += entry.path().filename().string() + " ";
    const auto file = nlohmann::json::parse(readFile(dir / "state" / "secrets-devices.json"), nullptr, false);
    const size_t tokens = file.is_object() ? file.size() : 0;
    way.set(dir, false);
    std::string after = signIn(link->port, "phone", *phone, AuthMethod::token) + " " +
                        signIn(link->port, "phone", *phone, AuthMethod::token);
    // A device told to try again pairs with the code it scanned.
    std::string tabletAfter;
    if (!tablet && during)
        tabletAfter = "same QR " + signIn(link->port, "tablet", during->secret, AuthMethod::qr, &tablet) + ", ";
    tabletAfter += tablet ? signIn(link->port, "tablet", *tablet, AuthMethod::token) + " " +
                                signIn(link->port, "tablet", *tablet, AuthMethod::token)
                          : "(no token)";
    std::printf("%-28s %-40s %-9s %-8s %6zu   %-18s %s\n", way.what, tries.c_str(), pairing.c_str(),
                aside.empty() ? "-" : "yes", tokens, after.c_str(), tabletAfter.c_str());
}

// Hellos from 50 addresses (127.0.0.2 on), 8 threads for `seconds`, each signing in as the paired
// device "phone" with a made-up token and waiting for its answer before the next.
void crowdRow(const fs::path& dir, bool outage, int seconds) {
    Host host(dir);
    auto link = host.link();
    if (!link) return;
    std::optional<Bytes> phone;
    signIn(link->port, "phone", link->secret, AuthMethod::qr, &phone);
    if (outage) std::ofstream{dir / "eio"};
    std::atomic<long> hellos{0}, answered{0}, busy{0};
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; Clock::now() < until; ++i) {
                const auto source = "127.0.0." + std::to_string(2 + (t + 8 * i) % 50);
                SealedPeer peer(source.c_str(), link->port, "phone", NorvaleCrypto::randomBytes(32), AuthMethod::token);
                ++hellos;
                if (peer.answered()) ++answered;
                if (peer.refusal() == "busy") ++busy;
            }
        });
    for (auto& t : threads) t.join();
    std::printf("%-28s %9ld / %-7ld %6ld\n", outage ? "during an outage (EIO)" : "no outage", answered.load(),
                hellos.load(), busy.load());
}

}  // namespace

int main() {
    char pattern[] = "/tmp/norvale-outage-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (!made) return 1;
    const fs::path base = made;
    // The host, run as another user, reaches its folders through this one.
    fs::permissions(base, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const char* program = std::getenv("OUTAGE_HOST");
    std::printf("-- %s as %s\n", program && *program ? program : "this build's host",
                ::geteuid() == 0 ? "nobody" : "this user");
    std::vector<Way> ways = {
        {"token file mode 000",
         [](const fs::path& dir, bool unreadable) {
             chmodOrSay(dir / "state" / "secrets-devices.json", unreadable ? 0 : 0600);
         }},
        {"state folder mode 000",
         [](const fs::path& dir, bool unreadable) { chmodOrSay(dir / "state", unreadable ? 0 : 0700); }},
    };
    if (std::getenv("OUTAGE_SHIM"))
        ways.push_back({"EIO opening the token file", [](const fs::path& dir, bool unreadable) {
                            if (unreadable) std::ofstream{dir / "eio"};
                            else fs::remove(dir / "eio");
                        }});
    std::printf("%-28s %-40s %-9s %-8s %6s   %-18s %s\n", "token file unreadable by",
                "paired device, 4 tries 1 s apart", "QR pair", "aside", "tokens", "paired after", "QR-paired after");
    int n = 0;
    for (const auto& way : ways) outageRow(way, base / ("way-" + std::to_string(n++)));
    if (std::getenv("OUTAGE_SHIM")) {
        std::printf("\n-- 50 addresses signing in by token, 8 threads, 10 s: hellos answered / sent, told busy\n");
        crowdRow(base / "crowd-calm", false, 10);
        crowdRow(base / "crowd-outage", true, 10);
    }
    fs::remove_all(base);
    return 0;
}
