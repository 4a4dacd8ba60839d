#pragma once
// The last step of a forked benchmark child: become the program of `args` (args[0] is its path), or
// end with status 127 as a shell does for a program it cannot run.
#include <unistd.h>

#include <string>
#include <vector>

namespace norvale::bench {

[[noreturn]] inline void execOrExit(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

}  // namespace norvale::bench
