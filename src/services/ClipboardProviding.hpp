#pragma once
// The clipboard a signed-in device can read and set. Called on the main queue only.
#include <optional>
#include <string>

namespace norvale {

class ClipboardProviding {
public:
    virtual ~ClipboardProviding() = default;
    // The clipboard's plain text; absent when it holds none.
    virtual std::optional<std::string> readText() = 0;
    virtual void writeText(const std::string& text) = 0;
};

}  // namespace norvale
