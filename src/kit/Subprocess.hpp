#pragma once
// The one way the host starts another program (a link's handler, a program a device's command
// names), so that none inherits what the host changed about itself. The host raises its soft limit
// on open files to the hard one (up to about a billion in some containers), blocks its stop signals
// in every thread, and holds sockets and files that were not all opened close-on-exec. A program it
// starts gets the soft limit the host was started with, no blocked signal, every signal at its
// default action, and no descriptor of the host but the standard three: as if the user had started it.
//
// Any thread. The caller reaps the child.
#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace norvale::Subprocess {

// Once, first thing in main(), before the host raises its own limit: the soft limit programs start
// with. Until then they start with the host's.
void keepDescriptorLimit(rlim_t soft);

enum class Streams {
    // The host's standard input, output and error, where a program's complaints reach the log.
    shared,
    // /dev/null for all three, in a session of its own: for programs that outlive what started them.
    detached,
};

// Starts `program` (looked up in PATH when it has no slash) with `arguments` after argv[0], never
// through a shell. Returns the child's process id once it runs the program, or -1 with errno saying
// why it could not (the program missing or not executable included).
pid_t start(const std::string& program, const std::vector<std::string>& arguments, Streams streams);

}  // namespace norvale::Subprocess
