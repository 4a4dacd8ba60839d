#pragma once
// A small parser of HTTP/1.1 heads, for requests and responses alike. The bytes are read as
// Latin-1 (one character per byte) and kept as UTF-8 text; lines end with CR LF only.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Bytes.hpp"

namespace norvale {

struct HTTPHead {
    struct Field {
        std::string name;
        std::string value;
        bool operator==(const Field&) const = default;
    };

    // Method, target and version of a request; version, status and reason of a response.
    std::vector<std::string> parts;
    // In the order received, duplicates kept.
    std::vector<Field> fields;

    // Offset just past the first CR LF CR LF, or absent when the head is not complete yet.
    static std::optional<size_t> endOfHead(ByteView bytes);
    // The head parsed (with or without its closing empty line), or absent when malformed.
    static std::optional<HTTPHead> parse(ByteView bytes);

    // Every field of that name (letter case ignored), joined by ", "; absent when there is none.
    std::optional<std::string> operator[](std::string_view name) const;
    // Whether the comma-separated value of a field holds the token (letter case ignored).
    bool hasToken(std::string_view name, std::string_view token) const;

    std::string method() const { return parts.empty() ? std::string() : parts[0]; }
    std::string target() const { return parts.size() > 1 ? parts[1] : std::string(); }
    std::string version() const { return parts.size() > 2 ? parts[2] : std::string(); }

    bool operator==(const HTTPHead&) const = default;
};

}  // namespace norvale
