#pragma once
// Cuts typed text into pieces the sink types at once: runs of at most 20 UTF-16 units, with line
// breaks and tabs as Return and Tab key presses of their own.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace norvale {

struct TextChunker {
    static constexpr size_t maxUnits = 20;
    struct Text {
        std::string text;
        bool operator==(const Text&) const = default;
    };
    struct Key {
        uint16_t code = 0;
        bool operator==(const Key&) const = default;
    };
    using Piece = std::variant<Text, Key>;

    static std::vector<Piece> pieces(const std::string& text);
};

}  // namespace norvale
