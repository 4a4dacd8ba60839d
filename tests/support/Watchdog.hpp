#pragma once
// Runs `body` on a thread of its own. A read or open that blocks (a named pipe) or never ends (a
// device) cannot be interrupted from outside, so a body still running after 20 s ends the whole
// program with a message instead of leaving the test hanging.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>

namespace norvale::test {

template <typename T> T withWatchdog(const std::string& what, const std::function<T()>& body) {
    std::packaged_task<T()> task(body);
    auto result = task.get_future();
    std::thread worker(std::move(task));
    if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        std::fprintf(stderr, "%s: still running after 20 s\n", what.c_str());
        std::_Exit(1);
    }
    worker.join();
    return result.get();
}

}  // namespace norvale::test
