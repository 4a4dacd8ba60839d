#include "kit/Subprocess.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>

namespace norvale::Subprocess {

namespace {

// RLIM_INFINITY: none kept, programs start with the host's limit.
std::atomic<rlim_t> keptLimit{RLIM_INFINITY};

// What the child needs, made before it starts.
struct Start {
    char* const* argv;
    const rlimit* limit;
    Streams streams;
    // Set by the child when the program cannot run: the child shares this memory.
    volatile int error = 0;
};

// The child of vfork() borrows the parent's memory and stack until it runs the program: system calls
// only, nothing allocated, no lock taken, and no sanitizer bookkeeping, which would leave the
// parent's stack marked. Every signal is blocked on entry.
[[noreturn]] __attribute__((no_sanitize("address", "undefined"))) void becomeProgram(Start& start) {
    // Reset first, so that no handler of the host runs in the child once signals are let through.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &standard, nullptr);
    if (start.limit) ::setrlimit(RLIMIT_NOFILE, start.limit);
    if (start.streams == Streams::detached) {
        ::setsid();
        const int null = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd <= 2 && null >= 0; ++fd)
            if (null != fd) ::dup2(null, fd);
        if (null > 2) ::close(null);
    }
    ::closefrom(3);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execvp(start.argv[0], start.argv);
    start.error = errno;
    ::_exit(127);
}

pid_t forkInto(Start& start) {
    const pid_t pid = ::vfork();
    if (pid == 0) becomeProgram(start);
    return pid;
}

}  // namespace

void keepDescriptorLimit(rlim_t soft) { keptLimit.store(soft); }

pid_t start(const std::string& program, const std::vector<std::string>& arguments, Streams streams) {
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    rlimit limit{};
    const rlim_t kept = keptLimit.load();
    const bool restore = kept != RLIM_INFINITY && ::getrlimit(RLIMIT_NOFILE, &limit) == 0;
    limit.rlim_cur = std::min(kept, limit.rlim_max);

    Start start{argv.data(), restore ? &limit : nullptr, streams};
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    // Returns once the child runs the program or has given up: vfork holds the parent until then.
    const pid_t pid = forkInto(start);
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0) {
        errno = forkError;
        return -1;
    }
    if (start.error != 0) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        errno = start.error;
        return -1;
    }
    return pid;
}

}  // namespace norvale::Subprocess
