/*
 * Starts programs for tests and ends them again, and builds private X and PulseAudio servers on
 * top of that. Children go through spawn(), which gives them a process group of their own, so that
 * ChildProcess::kill() also reaches what they started. A ChildProcess owns its pid until running()
 * collects the exit status, which waitExit() then translates. Servers are started through
 * service(), without the desktop's session variables and with their output in a log; their
 * constructors return once the server answers, or throw with the line lastError() picks from that
 * log.
 */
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

// An address where no bus ever answers: connecting fails at once, without starting anything.
constexpr const char* noBus = "unix:path=/nonexistent/norvale-test-bus";

std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& extra, bool hermetic) {
    std::map<std::string, std::string> all;
    for (char** e = environ; *e; ++e) {
        std::string kv(*e);
        auto eq = kv.find('=');
        if (eq == std::string::npos) continue;
        std::string name = kv.substr(0, eq);
        if (hermetic && isDesktopSessionVariable(name)) continue;
        all[name] = kv.substr(eq + 1);
    }
    // The order decides who wins: inherited variables first, then this address, then the caller's.
    // PulseServer can therefore pass its own PULSE_SERVER although the inherited PULSE_ variables
    // were just filtered out.
    if (hermetic) all["DBUS_SYSTEM_BUS_ADDRESS"] = noBus;
    for (const auto& [k, v] : extra) all[k] = v;
    std::vector<std::string> out;
    for (const auto& [k, v] : all) out.push_back(k + "=" + v);
    return out;
}

// Standard input from /dev/null; standard output to `outFd` and standard error to `errFd` when they
// are open descriptors, else inherited.
int spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, int outFd,
          int errFd = -1, bool hermetic = false) {
    // The pointer arrays borrow from `argv` and `envStrings`, which must stay alive and unchanged
    // until posix_spawnp returns. Both arrays have to end in a null pointer.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    auto envStrings = mergedEnvironment(env, hermetic);
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The descriptors were opened close-on-exec; their dup2 copies at 1 and 2 lack that flag and
    // so survive into the program.
    if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    if (errFd >= 0) posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Group 0 means a new group numbered like the child's pid, which is what kill() relies on when
    // it signals -pid. The emptied mask keeps the child from inheriting signals blocked in the
    // calling thread.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawnp returns its error number and does not report through errno, hence strerror(rc).
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    return pid;
}

int openForAppending(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    return fd;
}

std::string readText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The line of a server's log that says why it stopped: the one after Xorg's "Fatal server error:",
// else the last error of a PulseAudio log ("E: ..."), else the last line with words in it.
std::string lastError(const std::string& log) {
    // For "(EE) Fatal server error:" followed by "(EE) no screens found(EE) ", the markers and
    // outer blanks are cut, leaving "Fatal server error:" and "no screens found"; the second is
    // returned. Blank lines are not collected, so the entry after the heading has words in it.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        std::string line = log.substr(start, end - start);
        // Xorg marks each error line with "(EE)", and may end its last message without a line end.
        if (line.starts_with("(EE)")) line.erase(0, 4);
        while (line.ends_with("(EE) ") || line.ends_with("(EE)")) line.erase(line.rfind("(EE)"));
        auto first = line.find_first_not_of(" \t");
        auto last = line.find_last_not_of(" \t\r");
        if (first != std::string::npos) lines.push_back(line.substr(first, last - first + 1));
        start = end + 1;
    }
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i] == "Fatal server error:") return lines[i + 1];
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (it->starts_with("E: ")) return *it;
    return lines.empty() ? std::string("no message") : lines.back();
}

}  // namespace

// Decides both what a hermetic child does not inherit and what leaveDesktopSession() removes, so a
// name added here affects both.
bool isDesktopSessionVariable(const std::string& name) {
    static const char* const names[] = {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS",
                                        "DBUS_SYSTEM_BUS_ADDRESS", "XDG_RUNTIME_DIR", "XDG_SESSION_TYPE"};
    for (const char* n : names)
        if (name == n) return true;
    return name.starts_with("PULSE_");
}

void leaveDesktopSession() {
    // A test program that a test starts again inside a session of its own (a private bus, say)
    // keeps that session: everything in its environment was set by the test.
    static const char* const left = "NORVALE_TEST_LEFT_DESKTOP";
    if (std::getenv(left)) return;
    ::setenv(left, "1", 1);
    // Names are collected first because unsetenv changes `environ`, which must not happen while it
    // is being walked.
    std::vector<std::string> names;
    for (char** e = environ; *e; ++e) {
        std::string kv(*e);
        auto eq = kv.find('=');
        if (eq != std::string::npos && isDesktopSessionVariable(kv.substr(0, eq))) names.push_back(kv.substr(0, eq));
    }
    for (const auto& name : names) ::unsetenv(name.c_str());
    // The system bus has a well-known socket that needs no variable; a test that wants one sets its own.
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", noBus, 1);
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Tested before the deadline, so a timeout of zero still gets one check, and the last
        // sleep is followed by another. The time `condition` itself takes is not cut short.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                           const std::string& stdoutPath) {
    // A failed open is not an error here: spawn() takes -1 to mean that standard output is
    // inherited. service() throws instead, because its log is needed.
    int fd = ::open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    try {
        pid_ = spawn(argv, env, fd);
    } catch (...) {
        if (fd >= 0) ::close(fd);
        throw;
    }
    if (fd >= 0) ::close(fd);
}

ChildProcess ChildProcess::service(const std::vector<std::string>& argv,
                                   const std::map<std::string, std::string>& env, const std::string& logPath) {
    int fd = openForAppending(logPath);
    ChildProcess child;
    try {
        child.pid_ = spawn(argv, env, fd, fd, true);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return child;
}

ChildProcess::~ChildProcess() { kill(); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_), status_(other.status_) {
    // Gives up the pid, so the moved-from object's destructor does not signal a process that now
    // belongs to this one.
    other.pid_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The process held so far is ended before its pid is overwritten, else nothing would be
        // left to stop or collect it.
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
        // waitpid has collected the child, so its number may be reused by the system. The pid is
        // forgotten to keep later signals from hitting a stranger, while the status stays for
        // waitExit().
        status_ = st;
        pid_ = -1;
        return false;
    }
    return true;
}

int ChildProcess::waitExit(std::chrono::milliseconds timeout) {
    if (!waitUntil([&] { return !running(); }, timeout)) return -1;
    // A process ended by a signal gives 128 plus its number, as a shell does: SIGTERM, 15, becomes
    // 143. -1 is left to mean a timeout.
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}

int ChildProcess::signalAndWait(int signal, std::chrono::milliseconds timeout) {
    // Signals the process alone, not its group as kill() does.
    if (pid_ > 0) ::kill(pid_, signal);
    return waitExit(timeout);
}

void ChildProcess::kill() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    ::kill(pid_, SIGTERM);
    // Two seconds to end in an orderly way, then SIGKILL, which cannot be caught. The last wait
    // collects the exit status.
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
    // The parent's write end has to be closed by now, or the read below would never see the end.
    // Output is read before waiting for the exit, since a command that fills the pipe would
    // otherwise block forever. It is drained even when `output` is null.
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

bool probe(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    int fd = openForAppending("/dev/null");
    pid_t pid;
    try {
        pid = spawn(argv, env, fd, fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
    // Success is exit status 0 alone; a death by signal counts as false, while a program that
    // cannot be started throws.
    return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

XServer::XServer(Kind kind, int width, int height) {
    // -displayfd lets the server pick a free display number and tell us when it is ready.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> argv;
    // The server is told the descriptor by number, so close-on-exec is cleared on the write end.
    // The read end keeps the flag and stays out of the server.
    std::string fdArg = std::to_string(fds[1]);
    ::fcntl(fds[1], F_SETFD, 0);
    // The requested size applies to Xvfb; the Xorg branch ignores it and gets 1920x1080 from
    // xrandr below.
    if (kind == Kind::xvfb) {
        argv = {"Xvfb", "-displayfd", fdArg, "-screen", "0",
                std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp",
                "+extension", "XTEST", "+extension", "RANDR", "-noreset"};
    } else {
        configPath_ = std::string(NORVALE_SOURCE_DIR) + "/tests/support/xorg-dummy.conf";
        argv = {"Xorg", "-displayfd", fdArg, "-noreset", "-nolisten", "tcp", "-config", configPath_,
                "-logfile", dir_.file("xorg.log"), "-sharevts", "-novtswitch"};
    }
    const std::string log = dir_.file("server.log");
    try {
        process_ = ChildProcess::service(argv, {{"HOME", dir_.path()}}, log);
    } catch (...) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw;
    }
    ::close(fds[1]);
    // "99" and a line end give the display ":99". This process has closed its write end, so a
    // server that exits early ends the loop with an empty number.
    std::string number;
    char c;
    // Bounded by the server: it either writes the number or exits (closing the pipe).
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    ::close(fds[0]);
    if (number.empty())
        throw std::runtime_error("the X server (" + argv[0] + ") did not start: " + lastError(readText(log)));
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

PulseServer::PulseServer() : runtimeDir_(dir_.file("runtime")) {
    if (::mkdir(runtimeDir_.c_str(), 0700) != 0)
        throw std::runtime_error("cannot make " + runtimeDir_ + ": " + std::strerror(errno));
    auto env = environment();
    // Its own home and no session bus: a sound server on the desktop's bus would find the desktop's
    // own server holding the bus name and give up.
    env["HOME"] = dir_.path();
    env["DBUS_SESSION_BUS_ADDRESS"] = noBus;
    const std::string log = dir_.file("pulse.log");
    process_ = ChildProcess::service({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                                      "--use-pid-file=no", "-L", "module-native-protocol-unix", "-L",
                                      "module-null-sink sink_name=nvnull", "-L", "module-always-sink",
                                      "--log-target=stderr"},
                                     env, log);
    // Also stops when the server has exited, so a failed start is reported without waiting out the
    // ten seconds. That is why running() is asked again below.
    bool up = waitUntil([&] { return !process_.running() || probe({"pactl", "info"}, env); },
                        std::chrono::milliseconds(10000));
    if (!up || !process_.running())
        throw std::runtime_error("the PulseAudio server did not start: " + lastError(readText(log)));
    if (runCommand({"pactl", "set-default-sink", "nvnull"}, nullptr, env) != 0)
        throw std::runtime_error("pactl set-default-sink failed");
}

PulseServer::~PulseServer() = default;

std::map<std::string, std::string> PulseServer::environment() const {
    return {{"XDG_RUNTIME_DIR", runtimeDir_}, {"PULSE_SERVER", "unix:" + runtimeDir_ + "/pulse/native"}};
}

// Changes this process's own environment, and the values stay set after the PulseServer is gone.
void PulseServer::exportEnvironment() const {
    for (const auto& [k, v] : environment()) ::setenv(k.c_str(), v.c_str(), 1);
}

ChildProcess PulseServer::playSine(double hz, double seconds) const {
    // Raw samples carry no header, so rate, channels and sample format must match on both sides of
    // the pipe. The call returns while the tone plays; ending the returned process stops the whole
    // pipeline through its group.
    std::string cmd = "sox -n -r 48000 -c 2 -b 16 -e signed -t raw - synth " + std::to_string(seconds) +
                      " sine " + std::to_string(hz) +
                      " gain -6 | pacat --format=s16le --rate=48000 --channels=2 -d nvnull";
    return ChildProcess({"sh", "-c", cmd}, environment());
}

TempDir::TempDir() {
    // The system's temporary folder ($TMPDIR, else /tmp), so a run can be pointed at a folder of its own.
    std::string tmpl = (std::filesystem::temp_directory_path() / "norvale-test-XXXXXX").string();
    // mkdtemp creates the folder and replaces the X's in `tmpl` itself, so the path is stored
    // after the call.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a folder like " + tmpl + ": " + std::strerror(errno));
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

}  // namespace norvale::test
