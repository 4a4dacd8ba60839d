#pragma once
// Opens a URL with the desktop's handler (xdg-open). Never blocks: the handler's exit is watched on a
// thread of its own. A link that nothing opens (no handler, a handler that failed, a link longer than
// URLParts::maxLinkBytes) is logged on one short line and reported to the caller's `failed`,
// so the application can tell the user which address it could not open.
#include <functional>
#include <string>

namespace norvale {

class UrlOpener {
public:
    // Runs at most once, on the calling thread when the handler cannot be started, else on the
    // watching thread.
    using Failed = std::function<void(const std::string& url)>;

    // False when the opener could not even be started (it is logged and reported either way).
    static bool open(const std::string& url, Failed failed = {});

    // How a link is named in the log: whole when short, else its start and its length.
    static std::string logName(const std::string& url);
};

}  // namespace norvale
