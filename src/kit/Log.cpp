#include "kit/Log.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace norvale {
namespace {

std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}
LogSink& sinkSlot() {
    static LogSink s;
    return s;
}

}  // namespace

const char* logLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::debug: return "debug";
        case LogLevel::info: return "info";
        case LogLevel::notice: return "notice";
        case LogLevel::warning: return "warning";
        case LogLevel::error: return "error";
        case LogLevel::fault: return "fault";
    }
    return "?";
}

void setLogSink(LogSink sink) {
    std::lock_guard lock(sinkMutex());
    sinkSlot() = std::move(sink);
}

void logMessage(LogLevel level, std::string_view category, std::string_view message) {
    LogSink sink;
    {
        std::lock_guard lock(sinkMutex());
        sink = sinkSlot();
    }
    if (sink) {
        sink(level, category, message);
        return;
    }
    if (level == LogLevel::debug && !std::getenv("NORVALE_LOG_DEBUG")) return;
    std::fprintf(stderr, "[%s] %.*s: %.*s\n", logLevelName(level), int(category.size()), category.data(),
                 int(message.size()), message.data());
}

std::string privateValue(std::string_view value) {
    static const bool reveal = [] {
        const char* v = std::getenv("NORVALE_LOG_PRIVATE");
        return v && std::string_view(v) == "1";
    }();
    return reveal ? std::string(value) : std::string("<private>");
}

}  // namespace norvale
