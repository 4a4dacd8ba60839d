#pragma once
// Opens a URL with the desktop's handler (xdg-open). Never blocks: the handler's exit is watched on a
// thread of its own, and a missing handler or a failed open is logged.
#include <string>

namespace norvale {

class UrlOpener {
public:
    // False when the opener could not even be started (it is logged either way).
    static bool open(const std::string& url);
};

}  // namespace norvale
