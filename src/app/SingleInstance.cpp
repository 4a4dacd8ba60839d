#include "app/SingleInstance.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "kit/NorvaleCrypto.hpp"

namespace norvale {

std::optional<std::filesystem::path> SingleInstance::socketPath(const std::filesystem::path& stateFolder) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return std::nullopt;
    // Named after the folder, not holding it: folder paths can be longer than a socket address.
    // The same folder reached through another relative path or a link gets the same socket.
    std::error_code error;
    auto resolved = std::filesystem::weakly_canonical(stateFolder, error);
    if (error) resolved = std::filesystem::absolute(stateFolder).lexically_normal();
    const std::string folder = resolved.string();
    const Bytes digest = NorvaleCrypto::sha256(view(folder));
    static constexpr char hex[] = "0123456789abcdef";
    std::string name = "norvale-";
    for (size_t i = 0; i < 8; ++i) {
        name += hex[digest[i] >> 4];
        name += hex[digest[i] & 0xF];
    }
    auto path = std::filesystem::path(runtime) / (name + ".socket");
    if (!address(path)) return std::nullopt;
    return path;
}

std::optional<sockaddr_un> SingleInstance::address(const std::filesystem::path& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& path = socket.native();
    if (path.size() >= sizeof address.sun_path) return std::nullopt;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

SingleInstance::RequestReader::Verdict SingleInstance::RequestReader::take(std::string_view bytes) {
    if (verdict_) return *verdict_;
    const size_t end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end == std::string_view::npos ? bytes.size() : end + 1);
    if (line_.size() + piece.size() > maxLine) return *(verdict_ = Verdict::refused);
    line_.append(piece);
    if (end == std::string_view::npos) return Verdict::waiting;
    return *(verdict_ = line_ == request ? Verdict::show : Verdict::refused);
}

namespace {

// One try on a new socket: the answer, or none when the application did not take this socket in or
// closed it without an answer, while there is time left to try again.
std::optional<SingleInstance::Answer> askOnce(int fd, const sockaddr_un& address, const std::function<int()>& left) {
    using Answer = SingleInstance::Answer;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return errno == EAGAIN ? std::nullopt : std::optional(Answer::nobodyListens);
    const size_t length = std::strlen(SingleInstance::request);
    if (::send(fd, SingleInstance::request, length, MSG_NOSIGNAL) != ssize_t(length)) return std::nullopt;
    std::string answer;
    while (answer.find('\n') == std::string::npos) {
        pollfd watched{fd, POLLIN, 0};
        if (::poll(&watched, 1, left()) <= 0) return Answer::noAnswer;
        char buffer[64];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return std::nullopt;
        answer.append(buffer, size_t(n));
    }
    return answer == SingleInstance::reply ? Answer::shown : Answer::noAnswer;
}

}  // namespace

SingleInstance::Answer SingleInstance::askToShow(const std::filesystem::path& socket,
                                                 std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    const std::function<int()> left = [deadline] {
        return int(std::max<int64_t>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
    };
    const auto to = address(socket);
    if (!to) return Answer::nobodyListens;
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return Answer::cannotAsk;
        const auto answer = askOnce(fd, *to, left);
        ::close(fd);
        if (answer) return *answer;
        // A full backlog (the application is busy, or waiting for descriptors to take its peers in),
        // or taken in and closed at once (its few places are taken): waiting in connect() could last
        // for good, and a place may come free in a moment, so try again now and then.
        if (left() == 0) return Answer::noAnswer;
        ::poll(nullptr, 0, std::min(left(), 50));
    }
}

}  // namespace norvale
