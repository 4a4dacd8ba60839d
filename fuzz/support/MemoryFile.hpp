#pragma once
// A state file for the readers that take a path: a file in memory, reached through /proc/self/fd,
// rewritten for every input without touching the disk. Log lines are dropped, as every input makes some.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "kit/Log.hpp"

namespace norvale::fuzz {

class MemoryFile {
public:
    MemoryFile() {
        setLogSink([](LogLevel, std::string_view, std::string_view) {});
        fd_ = ::memfd_create("norvale-fuzz", MFD_CLOEXEC);
        if (fd_ < 0) std::abort();
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    // Replaces the content; the path stays the same.
    const std::filesystem::path& holding(const uint8_t* data, size_t size) {
        if (::ftruncate(fd_, 0) != 0) std::abort();
        if (size && ::pwrite(fd_, data, size, 0) != ssize_t(size)) std::abort();
        return path_;
    }

private:
    int fd_ = -1;
    std::filesystem::path path_;
};

}  // namespace norvale::fuzz
