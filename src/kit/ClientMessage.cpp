/*
 * Turns a client's JSON messages into typed payloads and back. fromObject finds the "t" tag in a
 * table and runs the parser at the same position, which reads its fields through Lenient and gives
 * nothing when a required one is missing. jsonObject takes the tag from the payload's index in the
 * variant and lets a visitor write the fields. The variant's alternatives, the tags and the
 * parsers must therefore stay in one order.
 */
#include "kit/ClientMessage.hpp"

#include <array>
#include <cmath>
#include <limits>

#include "kit/NorvaleJSON.hpp"
#include "kit/Overloaded.hpp"

namespace norvale {
namespace {

using json = nlohmann::json;
using M = ClientMessage;

// Wire tags in the order of the payload's alternatives.
constexpr std::array<std::string_view, std::variant_size_v<M::Payload>> tags{
    "stream", "stream_stop", "extend", "extend_stop", "audio", "audio_stop", "ack", "refresh", "move",
    "moveBy", "down", "up", "click", "scroll", "key", "text", "media", "action", "clipboard_set",
    "clipboard_get", "apps_get", "app_activate", "app_hide", "app_quit", "ping", "bye"};

constexpr int64_t int64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t int64Min = std::numeric_limits<int64_t>::min();

// Cuts the fraction toward zero. A value beyond the 64-bit range saturates at its end: converting
// such a double directly would be undefined.
int64_t saturatingTruncate(double d) {
    // NaN fails both range comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(d)) return 0;
    // 2^63 is exact as a double while int64Max is not, hence >= against 2^63 here. The lower end,
    // -2^63, is exact and fits, hence a plain < there.
    if (d >= 9223372036854775808.0) return int64Max;  // 2^63
    if (d < -9223372036854775808.0) return int64Min;
    return int64_t(d);
}

// The lenient readers. Booleans count as the numbers 1 and 0; a number is never text, nor text a
// number; anything else is missing.
class Lenient {
public:
    // Keeps a reference only, so the JSON object must outlive the reader.
    explicit Lenient(const json& object) : object_(object) {}

    // The pointer leads into the object. A key with a JSON null is found, but no reader accepts
    // that type, so it ends up like a missing key.
    const json* find(const char* key) const {
        auto it = object_.find(key);
        return it == object_.end() ? nullptr : &*it;
    }

    std::optional<double> num(const char* key) const {
        const json* v = find(key);
        if (!v) return std::nullopt;
        if (v->is_boolean()) return v->get<bool>() ? 1.0 : 0.0;
        if (v->is_number()) return v->get<double>();
        return std::nullopt;
    }

    std::optional<int64_t> integer(const char* key) const {
        const json* v = find(key);
        if (!v) return std::nullopt;
        if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
        // Must come before the integer test, which is also true for unsigned values: a number
        // above int64Max saturates here, where a direct conversion would turn it negative.
        if (v->is_number_unsigned()) {
            uint64_t u = v->get<uint64_t>();
            return u > uint64_t(int64Max) ? int64Max : int64_t(u);
        }
        if (v->is_number_integer()) return v->get<int64_t>();
        if (v->is_number_float()) return saturatingTruncate(v->get<double>());
        return std::nullopt;
    }

    // The low 32 bits, so no value is refused for its size.
    std::optional<uint32_t> u32(const char* key) const {
        auto i = integer(key);
        // The detour through uint64_t keeps the low bits: 4294967301 becomes 5, and -1 becomes
        // 4294967295.
        return i ? std::optional(uint32_t(uint64_t(*i))) : std::nullopt;
    }
    std::optional<int32_t> i32(const char* key) const {
        auto u = u32(key);
        // Reads the same 32 bits as signed, so -1 comes back as -1 and 2147483648 becomes
        // -2147483648.
        return u ? std::optional(int32_t(*u)) : std::nullopt;
    }

    std::optional<std::string> str(const char* key) const {
        const json* v = find(key);
        if (!v || !v->is_string()) return std::nullopt;
        return v->get<std::string>();
    }

    template <typename E> std::optional<E> enumeration(const char* key) const {
        auto s = str(key);
        // A name that fromWireText does not know looks the same to callers as a missing one; each
        // parser decides whether that means a default or a refusal.
        return s ? fromWireText<E>(*s) : std::nullopt;
    }

    // Only an array of strings counts; unknown names are skipped and repeats kept.
    std::vector<KeyModifier> mods() const {
        std::vector<KeyModifier> out;
        const json* v = find("mods");
        if (!v || !v->is_array()) return out;
        // Checks the whole array before converting, so that one number among the names gives an
        // empty list instead of part of it, and get_ref below always meets a string.
        for (const json& element : *v)
            if (!element.is_string()) return {};
        for (const json& element : *v)
            if (auto m = fromWireText<KeyModifier>(element.get_ref<const std::string&>())) out.push_back(*m);
        return out;
    }

    // True and false, or a number exactly 1 or 0; anything else keeps the default.
    bool flag(const char* key, bool fallback) const {
        const json* v = find(key);
        if (!v) return fallback;
        if (v->is_boolean()) return v->get<bool>();
        if (v->is_number()) {
            // Other numbers, such as 2 or 0.5, fall through to the default rather than counting as
            // true.
            double d = v->get<double>();
            if (d == 1) return true;
            if (d == 0) return false;
        }
        return fallback;
    }

private:
    const json& object_;
};

using Parser = std::optional<M::Payload> (*)(const Lenient&);

// For messages that are a tag alone: other members in the object are ignored, and parsing cannot
// fail.
template <typename Empty> std::optional<M::Payload> none(const Lenient&) { return Empty{}; }

// Accepts an object with no fields besides its tag: a display that is absent stays empty, and the
// other fields take defaults.
std::optional<M::Payload> parseStream(const Lenient& in) {
    M::Stream s;
    s.display = in.u32("display");
    s.quality = in.enumeration<StreamQuality>("quality").value_or(StreamQuality::automatic);
    s.fps = in.integer("fps").value_or(30);
    s.maxW = in.integer("maxW").value_or(0);
    s.maxH = in.integer("maxH").value_or(0);
    return s;
}

// Both sizes are required. hiDPI falls back to true, and a side that is missing or unknown is left
// empty without refusing the message.
std::optional<M::Payload> parseExtend(const Lenient& in) {
    auto w = in.integer("w"), h = in.integer("h");
    if (!w || !h) return std::nullopt;
    return M::Extend{*w, *h, in.flag("hiDPI", true), in.enumeration<ExtendSide>("side")};
}

std::optional<M::Payload> parseAck(const Lenient& in) {
    auto seq = in.u32("seq");
    if (!seq) return std::nullopt;
    return M::Ack{*seq};
}

std::optional<M::Payload> parseMove(const Lenient& in) {
    // Half a position refuses the message; there is no default coordinate.
    auto x = in.num("x"), y = in.num("y");
    if (!x || !y) return std::nullopt;
    return M::Move{*x, *y};
}

std::optional<M::Payload> parseMoveBy(const Lenient& in) {
    auto dx = in.num("dx"), dy = in.num("dy");
    if (!dx || !dy) return std::nullopt;
    return M::MoveBy{*dx, *dy};
}

// A missing or unknown button counts as the left one, so a press, release or click is not refused
// because of it.
MouseButton button(const Lenient& in) { return in.enumeration<MouseButton>("b").value_or(MouseButton::left); }

std::optional<M::Payload> parseDown(const Lenient& in) { return M::Down{button(in), in.mods()}; }
std::optional<M::Payload> parseUp(const Lenient& in) { return M::Up{button(in), in.mods()}; }

std::optional<M::Payload> parseClick(const Lenient& in) {
    int64_t n = in.integer("n").value_or(1);
    // Clamps the count to 1 to 3: 0 gives 1 and 7 gives 3. x and y are read independently, so one
    // may be set without the other.
    return M::Click{button(in), n < 2 ? 1 : n > 3 ? 3 : n, in.num("x"), in.num("y"), in.mods()};
}

// Axes default to 0 separately, so a message with only "dy" scrolls vertically.
std::optional<M::Payload> parseScroll(const Lenient& in) {
    return M::Scroll{in.num("dx").value_or(0), in.num("dy").value_or(0), in.enumeration<ScrollPhase>("phase")};
}

std::optional<M::Payload> parseKey(const Lenient& in) {
    auto name = in.str("key");
    // The name is passed on as text without a check against known keys; only its absence or a
    // non-string refuses the message.
    if (!name) return std::nullopt;
    return M::Key{std::move(*name), in.mods()};
}

std::optional<M::Payload> parseText(const Lenient& in) {
    auto s = in.str("s");
    if (!s) return std::nullopt;
    return M::Text{std::move(*s)};
}

std::optional<M::Payload> parseMedia(const Lenient& in) {
    auto k = in.enumeration<MediaKey>("k");
    if (!k) return std::nullopt;
    return M::Media{*k};
}

std::optional<M::Payload> parseAction(const Lenient& in) {
    auto a = in.enumeration<HostAction>("a");
    if (!a) return std::nullopt;
    return M::Action{*a};
}

// Unlike parseText, missing text is accepted here and becomes an empty string.
std::optional<M::Payload> parseClipboardSet(const Lenient& in) { return M::ClipboardSet{in.str("s").value_or("")}; }

// Serves the three app commands, which differ only in their type. The pid goes through i32, so a
// larger number is reduced to its low 32 bits.
template <typename App> std::optional<M::Payload> parseApp(const Lenient& in) {
    auto pid = in.i32("pid");
    if (!pid) return std::nullopt;
    return App{*pid};
}

// Both fields are optional and become 0 when absent, so a bare ping still parses.
std::optional<M::Payload> parsePing(const Lenient& in) {
    return M::Ping{in.integer("id").value_or(0), in.num("ts").value_or(0)};
}

// Entry i reads the message with tag i. The array size only stops surplus entries: one too few
// still compiles and leaves a null pointer at the end, so a new message needs its place in the
// variant, the tags and this table together.
constexpr std::array<Parser, tags.size()> parsers{
    parseStream,          none<M::StreamStop>,   parseExtend,          none<M::ExtendStop>,
    none<M::Audio>,       none<M::AudioStop>,    parseAck,             none<M::Refresh>,
    parseMove,            parseMoveBy,           parseDown,            parseUp,
    parseClick,           parseScroll,           parseKey,             parseText,
    parseMedia,           parseAction,           parseClipboardSet,    none<M::ClipboardGet>,
    none<M::AppsGet>,     parseApp<M::AppActivate>, parseApp<M::AppHide>, parseApp<M::AppQuit>,
    parsePing,            none<M::Bye>};

json modsArray(const std::vector<KeyModifier>& mods) {
    json out = json::array();
    for (auto m : mods) out.push_back(wireText(m));
    return out;
}

}  // namespace

std::optional<ClientMessage> ClientMessage::parse(ByteView bytes) {
    auto object = NorvaleJSON::parseObject(bytes);
    if (!object) return std::nullopt;
    return fromObject(*object);
}

std::optional<ClientMessage> ClientMessage::fromObject(const nlohmann::json& object) {
    // Callers can pass any JSON value directly, so the type is checked before the lookups below
    // rely on it.
    if (!object.is_object() || object.empty()) return std::nullopt;
    auto t = object.find("t");
    if (t == object.end() || !t->is_string()) return std::nullopt;
    const auto& tag = t->get_ref<const std::string&>();
    Lenient in(object);
    for (size_t i = 0; i < tags.size(); ++i) {
        // The match is exact, including case.
        if (tags[i] != tag) continue;
        auto payload = parsers[i](in);
        // A known tag with unusable fields gives the same empty result as an unknown tag; callers
        // cannot tell the two apart.
        if (!payload) return std::nullopt;
        return ClientMessage(std::move(*payload));
    }
    return std::nullopt;
}

nlohmann::json ClientMessage::jsonObject() const {
    json j = json::object();
    // Correct only while the tags keep the order of the variant's alternatives.
    j["t"] = tags[payload.index()];
    auto putMods = [&](const std::vector<KeyModifier>& mods) {
        // An empty list is left out, and mods() reads the missing key back as an empty list.
        if (!mods.empty()) j["mods"] = modsArray(mods);
    };
    // The generic lambda at the end catches each type without a lambda of its own. A new payload
    // with fields would compile without one and be sent as its tag alone.
    std::visit(Overloaded{
                   [&](const Stream& s) {
                       if (s.display) j["display"] = *s.display;
                       j["quality"] = wireText(s.quality);
                       j["fps"] = s.fps;
                       j["maxW"] = s.maxW;
                       j["maxH"] = s.maxH;
                   },
                   [&](const Extend& e) {
                       j["w"] = e.w;
                       j["h"] = e.h;
                       j["hiDPI"] = e.hiDPI;
                       if (e.side) j["side"] = wireText(*e.side);
                   },
                   [&](const Ack& a) { j["seq"] = a.seq; },
                   [&](const Move& m) {
                       j["x"] = m.x;
                       j["y"] = m.y;
                   },
                   [&](const MoveBy& m) {
                       j["dx"] = m.dx;
                       j["dy"] = m.dy;
                   },
                   [&](const Down& d) {
                       j["b"] = wireText(d.button);
                       putMods(d.mods);
                   },
                   [&](const Up& u) {
                       j["b"] = wireText(u.button);
                       putMods(u.mods);
                   },
                   [&](const Click& c) {
                       j["b"] = wireText(c.button);
                       // Written as it stands; the limit of 1 to 3 is applied when a message is
                       // parsed.
                       j["n"] = c.count;
                       // A position is a pair: half of one means none.
                       if (c.x && c.y) {
                           j["x"] = *c.x;
                           j["y"] = *c.y;
                       }
                       putMods(c.mods);
                   },
                   [&](const Scroll& s) {
                       j["dx"] = s.dx;
                       j["dy"] = s.dy;
                       // Left out when empty, which the parser reads back as no phase.
                       if (s.phase) j["phase"] = wireText(*s.phase);
                   },
                   [&](const Key& k) {
                       j["key"] = k.name;
                       putMods(k.mods);
                   },
                   [&](const Text& t) { j["s"] = t.text; },
                   [&](const Media& m) { j["k"] = wireText(m.key); },
                   [&](const Action& a) { j["a"] = wireText(a.action); },
                   [&](const ClipboardSet& c) { j["s"] = c.text; },
                   [&](const AppActivate& a) { j["pid"] = a.pid; },
                   [&](const AppHide& a) { j["pid"] = a.pid; },
                   [&](const AppQuit& a) { j["pid"] = a.pid; },
                   [&](const Ping& p) {
                       j["id"] = p.id;
                       j["ts"] = p.ts;
                   },
                   [](const auto&) {},  // the commands without payload
               },
               payload);
    return j;
}

Bytes ClientMessage::jsonData() const { return NorvaleJSON::encodeValue(jsonObject()); }

bool ClientMessage::isInput() const {
    // Input means pointer, keyboard, text, media and action messages; stream, clipboard, app and
    // ping messages are not. The last lambda answers false, so a new type does not count as input
    // until it gets its own line.
    return std::visit(Overloaded{
                          [](const Move&) { return true; },
                          [](const MoveBy&) { return true; },
                          [](const Down&) { return true; },
                          [](const Up&) { return true; },
                          [](const Click&) { return true; },
                          [](const Scroll&) { return true; },
                          [](const Key&) { return true; },
                          [](const Text&) { return true; },
                          [](const Media&) { return true; },
                          [](const Action&) { return true; },
                          [](const auto&) { return false; },
                      },
                      payload);
}

}  // namespace norvale
