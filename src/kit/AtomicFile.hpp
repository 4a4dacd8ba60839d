#pragma once
// State and QR files are replaced in one step: a temporary file beside the target, created with its
// final mode (so a secret is never readable under the umask, not even for a moment), written,
// flushed to disk and renamed over the target.
#include <filesystem>
#include <string_view>
#include <sys/types.h>

#include "kit/Bytes.hpp"

namespace norvale {

// Writes all of `data` to `fd`, going on after interrupted or partial writes; false on the first error.
bool writeAll(int fd, ByteView data);

// Returns false (and leaves the target untouched) when any step fails; errno tells why.
bool writeFileAtomically(const std::filesystem::path& path, ByteView data, mode_t mode = 0644);
inline bool writeFileAtomically(const std::filesystem::path& path, std::string_view text, mode_t mode = 0644) {
    return writeFileAtomically(path, view(text), mode);
}

}  // namespace norvale
