#pragma once
// One desktop application per state folder: the running one listens on a local socket in
// $XDG_RUNTIME_DIR named after its state folder, beside the folder's lock; a second launch for the
// same folder, refused by the lock, asks through that socket for the main window and ends. A
// headless host has no socket, so the second launch says who holds the folder instead.
//
// The exchange is one line each way: "show" and "shown". Any thread; the listening side lives with
// the desktop application (Qt's local server on that path).
#include <chrono>
#include <filesystem>
#include <optional>

namespace norvale {

class SingleInstance {
public:
    static constexpr const char* request = "show\n";
    static constexpr const char* reply = "shown\n";
    static constexpr std::chrono::seconds patience{5};

    // The socket of the application holding `stateFolder`; absent without $XDG_RUNTIME_DIR (or when
    // the path would not fit in a socket address).
    static std::optional<std::filesystem::path> socketPath(const std::filesystem::path& stateFolder);

    // Asks the application listening at `socket` to show its main window; true once it has said so.
    static bool askToShow(const std::filesystem::path& socket, std::chrono::milliseconds timeout = patience);
};

}  // namespace norvale
