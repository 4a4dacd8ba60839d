#include "input/SystemCommandRunner.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

#include "kit/Log.hpp"

extern char** environ;

namespace norvale {
namespace {

const Logger logger("input");

struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

}  // namespace

std::optional<std::string> SystemCommandRunner::spawnDetached(const std::string& path,
                                                                const std::vector<std::string>& arguments) {
    std::vector<std::string> args;
    args.push_back(path);
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    SpawnSetup setup;
    for (int fd : {0, 1, 2})
        posix_spawn_file_actions_addopen(&setup.actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    // The host's sockets and files must not leak into the program, whether or not they were opened
    // close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &all);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    pid_t pid = 0;
    int rc = posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
    if (rc != 0) return std::string(std::strerror(rc));
    // Nobody waits for the program's result, but it must not stay behind as a zombie.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return std::nullopt;
}

void ProcessCommandRunner::run(const SynthEvent::SystemCommand& command) {
    const std::string* path = nullptr;
    const std::vector<std::string>* arguments = nullptr;
    const char* verb = "run";
    if (const auto* open = std::get_if<SynthEvent::OpenApplication>(&command)) {
        path = &open->path;
        arguments = &open->arguments;
        verb = "open";
    } else if (const auto* run = std::get_if<SynthEvent::Run>(&command)) {
        path = &run->path;
        arguments = &run->arguments;
    }
    if (!path) {
        logger.notice(SynthEvent::name(command), " is not available on this desktop");
        return;
    }
    if (auto error = spawnDetached(*path, *arguments)) logger.error(verb, " ", *path, " failed: ", *error);
}

}  // namespace norvale
