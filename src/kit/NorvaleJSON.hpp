#pragma once
// The protocol's one JSON codec. Encoding writes compact JSON with "/" unescaped; it never fails and
// yields "{}" for a value it cannot write (a real that is not finite). Decoding is strict: the typed
// readers refuse a wrong JSON type, a fraction or out-of-range number for an integer, a negative
// number for an unsigned field, and an unknown enumeration text.
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "kit/Bytes.hpp"

namespace norvale {

class JSONDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace NorvaleJSON {

// Deeper nesting than this is refused before it is parsed, so hostile input cannot exhaust the stack
// of whoever walks the result.
inline constexpr int maxDepth = 64;

// Any JSON value to compact UTF-8 bytes. Text that is not valid UTF-8 is written with each bad
// sequence replaced by U+FFFD; a non-finite real makes the result "{}" and is logged as an error.
Bytes encodeValue(nlohmann::json value);

template <typename T>
Bytes encode(const T& record) {
    nlohmann::json value;
    try {
        to_json(value, record);
    } catch (const std::exception&) {
        return toBytes("{}");
    }
    return encodeValue(std::move(value));
}

// Whether the brackets outside strings nest no deeper than `maxDepth` (cheap: no parse).
bool withinDepth(ByteView bytes);

// Parses bytes whose top level is an object, within `maxDepth`; absent for anything else.
std::optional<nlohmann::json> parseObject(ByteView bytes);

// Strict typed decode; throws JSONDecodeError when the bytes are not that record.
template <typename T>
T decode(ByteView bytes) {
    auto object = parseObject(bytes);
    if (!object) throw JSONDecodeError("not a JSON object");
    T record{};
    from_json(*object, record);
    return record;
}

template <typename T>
std::optional<T> tryDecode(ByteView bytes) {
    try {
        return decode<T>(bytes);
    } catch (const JSONDecodeError&) {
        return std::nullopt;
    }
}

// The text of the "t" key, or absent when the bytes are not an object with a text "t".
std::optional<std::string> messageType(ByteView bytes);

}  // namespace NorvaleJSON
}  // namespace norvale
