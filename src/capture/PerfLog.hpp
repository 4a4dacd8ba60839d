#pragma once
// The performance log: one JSON object per line, appended by every pipeline of the host.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

namespace norvale {

class PerfLog {
public:
    // Absent without a path. A file that cannot be opened gives a log that ignores writes.
    static std::shared_ptr<PerfLog> open(const std::optional<std::filesystem::path>& path);
    ~PerfLog();
    PerfLog(const PerfLog&) = delete;
    PerfLog& operator=(const PerfLog&) = delete;

    // Adds "ts" (milliseconds since 1970) and appends the record as one line with sorted keys.
    // Failures are silent: the log must never disturb the stream.
    void write(nlohmann::json record);

    bool hasHandle() const { return fd_ >= 0; }

private:
    explicit PerfLog(int fd) : fd_(fd) {}
    int fd_;
    std::mutex lock_;
};

}  // namespace norvale
