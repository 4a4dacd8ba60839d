#pragma once
// An input sink that posts nothing: it keeps the newest events in memory and, with a log path,
// appends each one as a line of JSON. The log holds every typed character, so it is created
// readable by its owner only.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "input/InputSink.hpp"

namespace norvale {

class RecordingSink final : public InputSink {
public:
    static constexpr size_t capacity = 10000;

    RecordingSink(std::optional<std::filesystem::path> logPath, Point initialLocation, bool trusted);
    ~RecordingSink() override;
    RecordingSink(const RecordingSink&) = delete;
    RecordingSink& operator=(const RecordingSink&) = delete;

    bool isTrusted() const override { return trusted_; }
    Point pointerLocation() override;
    void post(const SynthEvent& event) override;

    // One event as the log writes it, before "i" and "ts" are added.
    static nlohmann::json json(const SynthEvent& event);

    std::vector<SynthEvent> recorded() const;
    int64_t counter() const;

private:
    mutable std::mutex lock_;
    Point location_;
    int fd_ = -1;
    int64_t counter_ = 0;
    const bool trusted_;
    std::deque<SynthEvent> recorded_;
};

}  // namespace norvale
