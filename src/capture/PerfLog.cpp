#include "capture/PerfLog.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "kit/AtomicFile.hpp"

namespace norvale {

std::shared_ptr<PerfLog> PerfLog::open(const std::optional<std::filesystem::path>& path) {
    if (!path) return nullptr;
    // O_APPEND: every line lands at the end even when something else appends to the file too.
    int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    return std::shared_ptr<PerfLog>(new PerfLog(fd));
}

PerfLog::~PerfLog() {
    if (fd_ >= 0) ::close(fd_);
}

void PerfLog::write(nlohmann::json record) {
    if (fd_ < 0 || !record.is_object()) return;
    using namespace std::chrono;
    record["ts"] = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    std::string line;
    try {
        line = record.dump();  // nlohmann's objects keep their keys sorted
    } catch (const nlohmann::json::exception&) {
        return;
    }
    line.push_back('\n');
    std::lock_guard guard(lock_);
    writeAll(fd_, view(line));
}

}  // namespace norvale
