#pragma once
// Every log message while it lives, one a line, whatever its level or category.
#include <mutex>
#include <string>

#include "kit/Log.hpp"

namespace norvale::test {

struct CapturedLog {
    std::mutex m;
    std::string text;
    CapturedLog() {
        setLogSink([this](LogLevel, std::string_view, std::string_view message) {
            std::lock_guard l(m);
            text.append(message).append("\n");
        });
    }
    ~CapturedLog() { setLogSink(nullptr); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;
};

}  // namespace norvale::test
