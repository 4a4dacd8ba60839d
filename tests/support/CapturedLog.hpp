#pragma once
// Every log message while it lives, one a line, whatever its level or category.
#include <mutex>
#include <string>
#include <string_view>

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
    // How often `what` stands in the text so far.
    size_t count(std::string_view what) {
        std::lock_guard l(m);
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;
};

}  // namespace norvale::test
