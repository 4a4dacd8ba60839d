#pragma once
// One desktop application per state folder: the running one listens on a local socket in
// $XDG_RUNTIME_DIR named after its state folder, beside the folder's lock; a second launch for the
// same folder, refused by the lock, asks through that socket for the main window and ends. A
// headless host has no socket, so the second launch says who holds the folder instead.
//
// The exchange is one line each way: "show" and "shown". Any thread; the listening side is
// app/ReopenListener, which reads each peer through a RequestReader.
#include <sys/un.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace norvale {

class SingleInstance {
public:
    static constexpr const char* request = "show\n";
    static constexpr const char* reply = "shown\n";
    static constexpr std::chrono::seconds patience{5};
    // The longest line the listening side holds; a peer that sends more without a line break is refused.
    static constexpr size_t maxLine = 64;

    // One peer's request as it arrives, in pieces of any size: never more than `maxLine` bytes held.
    class RequestReader {
    public:
        enum class Verdict { waiting, show, refused };
        // Takes the next bytes. `show` once the request line is complete; `refused` for any other
        // line, or for a line longer than `maxLine` bytes. Anything after a verdict is not looked at.
        Verdict take(std::string_view bytes);

    private:
        std::string line_;
        std::optional<Verdict> verdict_;
    };

    // The socket of the application holding `stateFolder`; absent without $XDG_RUNTIME_DIR (or when
    // the path would not fit in a socket address).
    static std::optional<std::filesystem::path> socketPath(const std::filesystem::path& stateFolder);
    // The address of the socket at `socket`, for both sides; absent when the path does not fit in one.
    static std::optional<sockaddr_un> address(const std::filesystem::path& socket);

    enum class Answer {
        shown,
        // No application listens there (no socket, or one left by an application that ended).
        nobodyListens,
        // One listens but did not say so within the time: it is busy, its handful of places is taken,
        // or it is out of descriptors for a moment.
        noAnswer,
        // This process could not make a socket to ask with (errno says why): nothing is known of the other.
        cannotAsk,
    };
    // Asks the application listening at `socket` to show its main window, trying again while it takes
    // nobody in or closes without an answer, for up to `timeout`.
    static Answer askToShow(const std::filesystem::path& socket, std::chrono::milliseconds timeout = patience);
};

}  // namespace norvale
