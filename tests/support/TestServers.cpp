#include "support/TestServers.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace norvale::test {
namespace {

std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& extra) {
    std::map<std::string, std::string> all;
    for (char** e = environ; *e; ++e) {
        std::string kv(*e);
        auto eq = kv.find('=');
        if (eq != std::string::npos) all[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& [k, v] : extra) all[k] = v;
    std::vector<std::string> out;
    for (const auto& [k, v] : all) out.push_back(k + "=" + v);
    return out;
}

int spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, int outFd) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    auto envStrings = mergedEnvironment(env);
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    return pid;
}

}  // namespace

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                           const std::string& stdoutPath) {
    int fd = ::open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    try {
        pid_ = spawn(argv, env, fd);
    } catch (...) {
        if (fd >= 0) ::close(fd);
        throw;
    }
    if (fd >= 0) ::close(fd);
}

ChildProcess::~ChildProcess() { kill(); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_), status_(other.status_) {
    other.pid_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        kill();
        pid_ = other.pid_;
        status_ = other.status_;
        other.pid_ = -1;
    }
    return *this;
}

bool ChildProcess::running() {
    if (pid_ <= 0) return false;
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
        status_ = st;
        pid_ = -1;
        return false;
    }
    return true;
}

int ChildProcess::waitExit(std::chrono::milliseconds timeout) {
    if (!waitUntil([&] { return !running(); }, timeout)) return -1;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}

int ChildProcess::signalAndWait(int signal, std::chrono::milliseconds timeout) {
    if (pid_ > 0) ::kill(pid_, signal);
    return waitExit(timeout);
}

void ChildProcess::kill() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    ::kill(pid_, SIGTERM);
    if (waitExit(std::chrono::milliseconds(2000)) < 0 && pid_ > 0) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        waitExit(std::chrono::milliseconds(2000));
    }
}

int runCommand(const std::vector<std::string>& argv, std::string* output,
               const std::map<std::string, std::string>& env) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_t pid;
    try {
        pid = spawn(argv, env, fds[1]);
    } catch (...) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw;
    }
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) out.append(buf, size_t(n));
    ::close(fds[0]);
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
    if (output) *output = out;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

XServer::XServer(Kind kind, int width, int height) {
    // -displayfd lets the server pick a free display number and tell us when it is ready.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> argv;
    std::string fdArg = std::to_string(fds[1]);
    ::fcntl(fds[1], F_SETFD, 0);
    if (kind == Kind::xvfb) {
        argv = {"Xvfb", "-displayfd", fdArg, "-screen", "0",
                std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp",
                "+extension", "XTEST", "+extension", "RANDR", "-noreset"};
    } else {
        configPath_ = std::string(NORVALE_SOURCE_DIR) + "/tests/support/xorg-dummy.conf";
        std::string log = "/tmp/norvale-xorg-" + std::to_string(::getpid()) + "-" + fdArg + ".log";
        argv = {"Xorg", "-displayfd", fdArg, "-noreset", "-nolisten", "tcp", "-config", configPath_,
                "-logfile", log, "-sharevts", "-novtswitch"};
    }
    try {
        process_ = ChildProcess(argv);
    } catch (...) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw;
    }
    ::close(fds[1]);
    std::string number;
    char c;
    // Bounded by the server: it either writes the number or exits (closing the pipe).
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    ::close(fds[0]);
    if (number.empty()) throw std::runtime_error("the X server (" + argv[0] + ") did not start");
    display_ = ":" + number;
    if (kind == Kind::xorgDummy) {
        if (run({"xrandr", "--output", "DUMMY0", "--mode", "1920x1080", "--primary"}) != 0)
            throw std::runtime_error("xrandr could not turn on DUMMY0");
    }
}

XServer::~XServer() = default;

int XServer::run(std::vector<std::string> argv, std::string* output) const {
    return runCommand(argv, output, {{"DISPLAY", display_}});
}

PulseServer::PulseServer() {
    char tmpl[] = "/tmp/norvale-pulse-XXXXXX";
    if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    runtimeDir_ = tmpl;
    ::chmod(runtimeDir_.c_str(), 0700);
    auto env = environment();
    env["HOME"] = runtimeDir_;
    process_ = ChildProcess({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                             "--use-pid-file=no", "-L", "module-native-protocol-unix", "-L",
                             "module-null-sink sink_name=nvnull", "-L", "module-always-sink",
                             "--log-target=stderr"},
                            env);
    bool up = waitUntil([&] { return runCommand({"pactl", "info"}, nullptr, env) == 0; },
                        std::chrono::milliseconds(10000));
    if (!up) throw std::runtime_error("the PulseAudio server did not start");
    if (runCommand({"pactl", "set-default-sink", "nvnull"}, nullptr, env) != 0)
        throw std::runtime_error("pactl set-default-sink failed");
}

PulseServer::~PulseServer() {
    process_.kill();
    std::error_code ec;
    std::filesystem::remove_all(runtimeDir_, ec);
}

std::map<std::string, std::string> PulseServer::environment() const {
    return {{"XDG_RUNTIME_DIR", runtimeDir_}, {"PULSE_SERVER", "unix:" + runtimeDir_ + "/pulse/native"}};
}

void PulseServer::exportEnvironment() const {
    for (const auto& [k, v] : environment()) ::setenv(k.c_str(), v.c_str(), 1);
}

ChildProcess PulseServer::playSine(double hz, double seconds) const {
    std::string cmd = "sox -n -r 48000 -c 2 -b 16 -e signed -t raw - synth " + std::to_string(seconds) +
                      " sine " + std::to_string(hz) +
                      " gain -6 | pacat --format=s16le --rate=48000 --channels=2 -d nvnull";
    return ChildProcess({"sh", "-c", cmd}, environment());
}

TempDir::TempDir() {
    char tmpl[] = "/tmp/norvale-test-XXXXXX";
    if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace norvale::test
