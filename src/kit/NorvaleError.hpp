#pragma once
// The protocol library's error. Its cases carry payloads but no texts of their own: what() is only a
// developer's rendering of case and payload for logs.
#include <cstdint>
#include <exception>
#include <string>

namespace norvale {

class NorvaleError : public std::exception {
public:
    enum class Kind {
        badFrameLength,     // length(): the offending length
        badRecord,          // text(): "empty", "short video header", "short audio header"
        protocolViolation,  // text(): what the peer did wrong
        badPublicKey,
        decryptFailed,
        closed,
        counterExhausted,   // a record cipher has used every nonce it may use
    };

    static NorvaleError badFrameLength(uint64_t length) { return NorvaleError(Kind::badFrameLength, length, {}); }
    static NorvaleError badRecord(std::string text) { return NorvaleError(Kind::badRecord, 0, std::move(text)); }
    static NorvaleError protocolViolation(std::string text) {
        return NorvaleError(Kind::protocolViolation, 0, std::move(text));
    }
    static NorvaleError badPublicKey() { return NorvaleError(Kind::badPublicKey, 0, {}); }
    static NorvaleError decryptFailed() { return NorvaleError(Kind::decryptFailed, 0, {}); }
    static NorvaleError closed() { return NorvaleError(Kind::closed, 0, {}); }
    static NorvaleError counterExhausted() { return NorvaleError(Kind::counterExhausted, 0, {}); }

    Kind kind() const { return kind_; }
    uint64_t length() const { return length_; }
    const std::string& text() const { return text_; }

    // Same case and equal payload.
    bool operator==(const NorvaleError& other) const {
        return kind_ == other.kind_ && length_ == other.length_ && text_ == other.text_;
    }

    const char* what() const noexcept override { return description_.c_str(); }

private:
    NorvaleError(Kind kind, uint64_t length, std::string text);

    Kind kind_;
    uint64_t length_;
    std::string text_;
    std::string description_;
};

const char* kindName(NorvaleError::Kind kind);

}  // namespace norvale
