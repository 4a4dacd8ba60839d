#pragma once
// Carries out the system commands of synthetic input (open an application, run a program, the
// desktop actions). The desktop's own implementation lives with the X11 code; `spawnDetached` is
// the one way any of them starts a process.
#include <optional>
#include <string>
#include <vector>

#include "input/SynthEvent.hpp"

namespace norvale {

class SystemCommandRunner {
public:
    virtual ~SystemCommandRunner() = default;
    virtual void run(const SynthEvent::SystemCommand& command) = 0;

    // Starts `path` with `arguments` (argv[0] is the path) as a detached Subprocess: never through
    // a shell, standard input, output and error on /dev/null. The child is reaped in the background.
    // Returns the reason when it could not be started.
    static std::optional<std::string> spawnDetached(const std::string& path, const std::vector<std::string>& arguments);
};

// Starts processes for `openApplication` and `run` and logs every other command as unsupported.
class ProcessCommandRunner : public SystemCommandRunner {
public:
    void run(const SynthEvent::SystemCommand& command) override;
};

}  // namespace norvale
