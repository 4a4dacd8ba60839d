/*
 * Finds the end of an HTTP head in received bytes, splits the head into first-line parts and
 * fields, and answers lookups by name. The bytes given to parse should stop where endOfHead
 * points, since a blank line followed by more text has no colon and makes parse refuse the whole
 * head. hasToken builds on operator[], so it also finds tokens spread over repeated fields.
 */
#include "kit/HTTPHead.hpp"

#include <algorithm>

#include "kit/Ascii.hpp"

namespace norvale {
namespace {

// Each byte from 0x80 up becomes two bytes: 0xE9 turns into C3 A9. The result is therefore valid
// UTF-8 whatever arrives.
std::string latin1ToUTF8(ByteView bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (uint8_t b : bytes) {
        if (b < 0x80) {
            out.push_back(char(b));
        } else {
            out.push_back(char(0xC0 | (b >> 6)));
            out.push_back(char(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

std::string_view trimmed(std::string_view s, std::string_view set) {
    size_t first = s.find_first_not_of(set);
    if (first == std::string_view::npos) return {};
    size_t last = s.find_last_not_of(set);
    return s.substr(first, last - first + 1);
}

// Gives at least one element, even for empty text. A lone CR or LF does not split and stays in its
// line.
std::vector<std::string_view> splitAtCRLF(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (;;) {
        size_t at = text.find("\r\n", start);
        if (at == std::string_view::npos) break;
        lines.push_back(text.substr(start, at - start));
        start = at + 2;
    }
    lines.push_back(text.substr(start));
    return lines;
}

}  // namespace

std::optional<size_t> HTTPHead::endOfHead(ByteView bytes) {
    static constexpr uint8_t kEnd[] = {'\r', '\n', '\r', '\n'};
    auto it = std::search(bytes.begin(), bytes.end(), std::begin(kEnd), std::end(kEnd));
    if (it == bytes.end()) return std::nullopt;
    // The offset lies just behind the blank line, at the first byte after the head.
    return size_t(it - bytes.begin()) + 4;
}

std::optional<HTTPHead> HTTPHead::parse(ByteView bytes) {
    // The lines are views into `text`, so it must outlive them; the returned head holds copies.
    const std::string text = latin1ToUTF8(bytes);
    auto lines = splitAtCRLF(text);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    if (lines.empty()) return std::nullopt;

    HTTPHead head;
    // The request line splits at single blanks into at most three parts; the reason phrase of a
    // status line keeps its own blanks.
    std::string_view first = lines.front();
    // "HTTP/1.1 404 Not Found" gives "HTTP/1.1", "404" and "Not Found".
    for (int i = 0; i < 2; ++i) {
        size_t blank = first.find(' ');
        if (blank == std::string_view::npos) break;
        head.parts.emplace_back(first.substr(0, blank));
        first.remove_prefix(blank + 1);
    }
    head.parts.emplace_back(first);
    if (head.parts.size() < 2 || head.parts[0].empty() || head.parts[1].empty()) return std::nullopt;

    for (size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        // Only the first colon separates, so a value such as "host:80" keeps its own.
        size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return std::nullopt;
        std::string_view name = line.substr(0, colon);
        // A blank or tab in the name also refuses obsolete folded continuation lines.
        if (name.find_first_of(" \t") != std::string_view::npos) return std::nullopt;
        head.fields.push_back({std::string(name), std::string(trimmed(line.substr(colon + 1), " \t"))});
    }
    return head;
}

std::optional<std::string> HTTPHead::operator[](std::string_view name) const {
    // Stays without a value when no field matches, which differs from a field that is present but
    // empty.
    std::optional<std::string> joined;
    for (const auto& f : fields) {
        if (!ascii::equalsIgnoringCase(f.name, name)) continue;
        if (joined) {
            *joined += ", ";
            *joined += f.value;
        } else {
            joined = f.value;
        }
    }
    return joined;
}

bool HTTPHead::hasToken(std::string_view name, std::string_view token) const {
    auto value = (*this)[name];
    if (!value) return false;
    std::string_view rest = *value;
    for (;;) {
        size_t comma = rest.find(',');
        // Without a further comma, substr takes all that is left, so the last piece is compared
        // before the loop ends.
        std::string_view piece = rest.substr(0, comma);
        if (!piece.empty() && ascii::equalsIgnoringCase(trimmed(piece, " \t\r\n\v\f"), token)) return true;
        if (comma == std::string_view::npos) return false;
        rest.remove_prefix(comma + 1);
    }
}

}  // namespace norvale
