#pragma once
// An in-memory clipboard with the system clipboard's interface, for runs and tests without a desktop.
#include <optional>
#include <string>

#include "services/ClipboardProviding.hpp"

namespace norvale {

class MemoryClipboard final : public ClipboardProviding {
public:
    explicit MemoryClipboard(std::optional<std::string> text = std::nullopt) : text_(std::move(text)) {}

    std::optional<std::string> readText() override { return text_; }
    void writeText(const std::string& text) override { text_ = text; }

private:
    std::optional<std::string> text_;
};

}  // namespace norvale
