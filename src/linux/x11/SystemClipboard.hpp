#pragma once
// The desktop clipboard: the X CLIPBOARD selection (or a private selection named by
// `pasteboardName`), as UTF-8 text. X hands clipboard text from owner to reader on request, so the
// clipboard keeps a connection of its own, served by a thread of its own: it answers other clients'
// requests for the text it owns (TARGETS, TIMESTAMP, UTF8_STRING, and INCR transfers for text larger
// than the server takes in one request) and converts the selection for readText().
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "services/ClipboardProviding.hpp"

namespace norvale {

class SystemClipboard final : public ClipboardProviding {
public:
    // `display` empty means $DISPLAY. Without a display the clipboard reads as empty and ignores
    // writes (logged). `patience` bounds how long a read waits for the owner's next answer.
    explicit SystemClipboard(std::optional<std::string> pasteboardName = std::nullopt, std::string display = {},
                             std::chrono::milliseconds patience = std::chrono::milliseconds(1000));
    ~SystemClipboard() override;
    SystemClipboard(const SystemClipboard&) = delete;
    SystemClipboard& operator=(const SystemClipboard&) = delete;

    std::optional<std::string> readText() override;
    void writeText(const std::string& text) override;

    // The selection in use: "CLIPBOARD" or the private name.
    const std::string& selectionName() const { return selectionName_; }

    class Worker;

private:
    std::string selectionName_;
    std::unique_ptr<Worker> worker_;
};

}  // namespace norvale
