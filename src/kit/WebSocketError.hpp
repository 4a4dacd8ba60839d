#pragma once
// A WebSocket protocol failure: the close code the reading side sends back, and a short reason that
// also travels in that close frame.
#include <cstdint>
#include <exception>
#include <string>

namespace norvale {

class WebSocketError : public std::exception {
public:
    WebSocketError(uint16_t closeCode, std::string reason)
        : closeCode_(closeCode), reason_(std::move(reason)),
          description_("websocket " + std::to_string(closeCode) + ": " + reason_) {}

    uint16_t closeCode() const { return closeCode_; }
    const std::string& reason() const { return reason_; }
    const char* what() const noexcept override { return description_.c_str(); }

    bool operator==(const WebSocketError& other) const {
        return closeCode_ == other.closeCode_ && reason_ == other.reason_;
    }

private:
    uint16_t closeCode_;
    std::string reason_;
    std::string description_;
};

}  // namespace norvale
