#pragma once
// Real servers that tests start for themselves: an X server (Xvfb, or Xorg with the dummy driver
// for several displays), a PulseAudio server with a null sink, a private D-Bus session bus.
// Each throws std::runtime_error with the reason (one line, the server's own last error) when it
// cannot start, so a test that needs it fails loudly rather than passing by skipping. Each keeps
// its files in a temporary folder of its own, removed with the server.
//
// Tests must not reach the desktop they happen to run on: every test program starts by leaving the
// desktop session (leaveDesktopSession), and servers start without the session's variables, so
// only what a test sets itself reaches them.
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace norvale::test {

// Removes the desktop session's variables (display, session bus, runtime folder, sound server) from
// this process and points the system bus nowhere. Called once, before any test runs; a test program
// started by a test keeps the environment the test gave it.
void leaveDesktopSession();
// Whether an environment variable belongs to the desktop session (DISPLAY, DBUS_SESSION_BUS_ADDRESS,
// XDG_RUNTIME_DIR, PULSE_*, ...).
bool isDesktopSessionVariable(const std::string& name);

// Waits until `condition` holds, checking every few milliseconds; false when `timeout` passes.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// A child process with its own process group; killed (TERM, then KILL) when destroyed.
class ChildProcess {
public:
    ChildProcess() = default;
    // This process's environment with `env` on top; standard output appended to `stdoutPath`,
    // standard error inherited.
    ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                 const std::string& stdoutPath = "/dev/null");
    // A server: none of the desktop session's variables unless `env` sets them, standard output and
    // standard error appended to `logPath`.
    static ChildProcess service(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                                const std::string& logPath);
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;

    int pid() const { return pid_; }
    bool running();
    // Sends `signal` and waits up to `timeout` for the exit; returns the exit status (-1 if still running).
    int signalAndWait(int signal, std::chrono::milliseconds timeout);
    int waitExit(std::chrono::milliseconds timeout);
    void kill();

private:
    int pid_ = -1;
    int status_ = -1;
};

// Runs a command to completion; returns its exit status and, if asked, its standard output.
int runCommand(const std::vector<std::string>& argv, std::string* output = nullptr,
               const std::map<std::string, std::string>& env = {});
// Runs a command with both outputs discarded, for polling a server until it answers; true on status 0.
bool probe(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});

// A fresh folder in the temporary folder ($TMPDIR, else /tmp), mode 0700, removed with everything
// in it when destroyed.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

class XServer {
public:
    enum class Kind { xvfb, xorgDummy };
    // Xvfb: one screen of the given size. Xorg dummy: a 5120x2160 virtual framebuffer with outputs
    // DUMMY0..DUMMY15, DUMMY0 on at 1920x1080 (the size arguments are ignored).
    explicit XServer(Kind kind = Kind::xvfb, int width = 1280, int height = 800);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& display() const { return display_; }  // ":N"
    // Runs an X client tool (xrandr, setxkbmap, ...) against this server.
    int run(std::vector<std::string> argv, std::string* output = nullptr) const;

private:
    TempDir dir_;
    std::string display_;
    std::string configPath_;
    ChildProcess process_;
};

class PulseServer {
public:
    // A PulseAudio server with a null sink "nvnull" as the default sink, in a private runtime folder.
    PulseServer();
    ~PulseServer();
    const std::string& runtimeDir() const { return runtimeDir_; }
    // Environment a client needs to reach this server (PULSE_SERVER, XDG_RUNTIME_DIR).
    std::map<std::string, std::string> environment() const;
    // Applies environment() to this process, so in-process clients reach the server.
    void exportEnvironment() const;
    // Plays a sine of `hz` for `seconds` into the null sink (in the background).
    ChildProcess playSine(double hz, double seconds) const;

private:
    TempDir dir_;
    std::string runtimeDir_;
    ChildProcess process_;
};

}  // namespace norvale::test
