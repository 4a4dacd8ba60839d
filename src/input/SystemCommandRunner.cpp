/*
 * Starts programs for the commands that name one and logs the rest. run() picks the path and
 * arguments out of the variant, and spawnDetached() starts the process and leaves a detached
 * thread to collect its exit status.
 */
#include "input/SystemCommandRunner.hpp"

#include <cerrno>
#include <cstring>
#include <sys/wait.h>
#include <thread>

#include "kit/Log.hpp"
#include "kit/Subprocess.hpp"

namespace norvale {
namespace {

const Logger logger("input");

}  // namespace

std::optional<std::string> SystemCommandRunner::spawnDetached(const std::string& path,
                                                                const std::vector<std::string>& arguments) {
    const pid_t pid = Subprocess::start(path, arguments, Subprocess::Streams::detached);
    // errno is read at once, before another call can overwrite it.
    if (pid < 0) return std::string(std::strerror(errno));
    // Nobody waits for the program's result, but it must not stay behind as a zombie.
    std::thread([pid] {
        int status = 0;
        // A signal can interrupt waitpid with EINTR before the child has ended; giving up then
        // would leave the zombie.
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
    // A null path means that neither alternative matched, so both pointers are still unset.
    if (!path) {
        logger.notice(SynthEvent::name(command), " is not available on this desktop");
        return;
    }
    if (auto error = spawnDetached(*path, *arguments)) logger.error(verb, " ", *path, " failed: ", *error);
}

}  // namespace norvale
