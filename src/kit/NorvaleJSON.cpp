/*
 * Turns JSON values into bytes and bytes back into JSON objects. Encoding goes through sanitize(),
 * which repairs text in place and reports numbers that cannot be written, before dump() runs.
 * Reading goes the other way: withinDepth() scans the raw bytes first, then parseObject() builds
 * the tree, and messageType() looks at a single key of the result. Failure comes back as "{}" when
 * encoding and as an absent value when reading.
 */
#include "kit/NorvaleJSON.hpp"

#include <cmath>

#include "kit/Log.hpp"
#include "kit/Utf8.hpp"

namespace norvale::NorvaleJSON {
namespace {

const Logger log("protocol");

// Cleans invalid UTF-8 in place; false when the value holds a real that JSON cannot carry.
bool sanitize(nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::number_float:
            return std::isfinite(value.get<double>());
        case nlohmann::json::value_t::string: {
            auto& s = value.get_ref<std::string&>();
            if (!utf8::isValid(s)) s = utf8::cleaned(s);
            return true;
        }
        case nlohmann::json::value_t::array:
            for (auto& element : value)
                if (!sanitize(element)) return false;
            return true;
        case nlohmann::json::value_t::object: {
            // Keys cannot be changed in place while iterating, so the loop only notes a bad one
            // and the object is rebuilt afterwards.
            bool keysValid = true;
            for (auto& [key, element] : value.items()) {
                if (!sanitize(element)) return false;
                keysValid = keysValid && utf8::isValid(key);
            }
            if (!keysValid) {
                nlohmann::json rebuilt = nlohmann::json::object();
                // Two keys that clean to the same text become one entry, and the later one in
                // iteration order stays.
                for (auto& [key, element] : value.items()) rebuilt[utf8::cleaned(key)] = std::move(element);
                value = std::move(rebuilt);
            }
            return true;
        }
        default:
            return true;
    }
}

}  // namespace

// Structure only appears outside strings, so counting brackets there gives the nesting of any valid
// document; invalid documents are refused by the parser anyway.
bool withinDepth(ByteView bytes) {
    int depth = 0;
    bool inString = false, escaped = false;
    for (uint8_t c : bytes) {
        if (inString) {
            // A backslash protects exactly one byte: in "a\\" the second backslash is used up as
            // escaped, so the quote after it closes the string.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            // The limit itself is allowed: the 64th open bracket passes and the 65th returns
            // false.
            if (++depth > maxDepth) return false;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return true;
}

Bytes encodeValue(nlohmann::json value) {
    if (!sanitize(value)) {
        log.error("JSON encoding failed: a number is not finite");
        return toBytes("{}");
    }
    try {
        // dump() throws on invalid UTF-8 by default, which is why text and keys are cleaned first.
        return toBytes(value.dump());
    } catch (const std::exception& e) {
        log.error("JSON encoding failed: ", e.what());
        return toBytes("{}");
    }
}

std::optional<nlohmann::json> parseObject(ByteView bytes) {
    if (!withinDepth(bytes)) return std::nullopt;
    auto value = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
    // With exceptions off a syntax error gives a discarded value, which is no object either, so
    // this one test covers both cases.
    if (!value.is_object()) return std::nullopt;
    return value;
}

std::optional<std::string> messageType(ByteView bytes) {
    auto object = parseObject(bytes);
    if (!object) return std::nullopt;
    auto it = object->find("t");
    // The type is checked first because get<std::string>() throws on a value of another type.
    if (it == object->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace norvale::NorvaleJSON
