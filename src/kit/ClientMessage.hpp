#pragma once
// The commands a signed-in device sends, one JSON object tagged by "t" per record. The parser is
// lenient on purpose: missing optional values take defaults, a few numbers are clamped, booleans
// count as the numbers 1 and 0, and a record that is not a command is simply no value.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/Bytes.hpp"
#include "kit/WireEnums.hpp"

namespace norvale {

class ClientMessage {
public:
    struct Stream {
        std::optional<uint32_t> display;  // absent: the host chooses
        StreamQuality quality = StreamQuality::automatic;
        int64_t fps = 30;
        int64_t maxW = 0;  // 0: no limit
        int64_t maxH = 0;
        bool operator==(const Stream&) const = default;
    };
    struct StreamStop { bool operator==(const StreamStop&) const = default; };
    struct Extend {
        int64_t w = 0;
        int64_t h = 0;
        bool hiDPI = true;
        std::optional<ExtendSide> side;
        bool operator==(const Extend&) const = default;
    };
    struct ExtendStop { bool operator==(const ExtendStop&) const = default; };
    struct Audio { bool operator==(const Audio&) const = default; };
    struct AudioStop { bool operator==(const AudioStop&) const = default; };
    struct Ack {
        uint32_t seq = 0;
        bool operator==(const Ack&) const = default;
    };
    struct Refresh { bool operator==(const Refresh&) const = default; };
    struct Move {
        double x = 0;
        double y = 0;
        bool operator==(const Move&) const = default;
    };
    struct MoveBy {
        double dx = 0;
        double dy = 0;
        bool operator==(const MoveBy&) const = default;
    };
    struct Down {
        MouseButton button = MouseButton::left;
        std::vector<KeyModifier> mods;
        bool operator==(const Down&) const = default;
    };
    struct Up {
        MouseButton button = MouseButton::left;
        std::vector<KeyModifier> mods;
        bool operator==(const Up&) const = default;
    };
    struct Click {
        MouseButton button = MouseButton::left;
        int64_t count = 1;  // always 1, 2 or 3
        std::optional<double> x;
        std::optional<double> y;
        std::vector<KeyModifier> mods;
        bool operator==(const Click&) const = default;
    };
    struct Scroll {
        double dx = 0;
        double dy = 0;
        std::optional<ScrollPhase> phase;
        bool operator==(const Scroll&) const = default;
    };
    struct Key {
        std::string name;  // passed on as received; the key name map resolves it
        std::vector<KeyModifier> mods;
        bool operator==(const Key&) const = default;
    };
    struct Text {
        std::string text;
        bool operator==(const Text&) const = default;
    };
    struct Media {
        MediaKey key = MediaKey::playPause;
        bool operator==(const Media&) const = default;
    };
    struct Action {
        HostAction action = HostAction::missionControl;
        bool operator==(const Action&) const = default;
    };
    struct ClipboardSet {
        std::string text;
        bool operator==(const ClipboardSet&) const = default;
    };
    struct ClipboardGet { bool operator==(const ClipboardGet&) const = default; };
    struct AppsGet { bool operator==(const AppsGet&) const = default; };
    struct AppActivate {
        int32_t pid = 0;
        bool operator==(const AppActivate&) const = default;
    };
    struct AppHide {
        int32_t pid = 0;
        bool operator==(const AppHide&) const = default;
    };
    struct AppQuit {
        int32_t pid = 0;
        bool operator==(const AppQuit&) const = default;
    };
    struct Ping {
        int64_t id = 0;
        double ts = 0;
        bool operator==(const Ping&) const = default;
    };
    struct Bye { bool operator==(const Bye&) const = default; };

    using Payload = std::variant<Stream, StreamStop, Extend, ExtendStop, Audio, AudioStop, Ack, Refresh, Move, MoveBy,
                                 Down, Up, Click, Scroll, Key, Text, Media, Action, ClipboardSet, ClipboardGet,
                                 AppsGet, AppActivate, AppHide, AppQuit, Ping, Bye>;

    template <typename T>
        requires std::is_constructible_v<Payload, T&&> && (!std::is_same_v<std::decay_t<T>, ClientMessage>)
    ClientMessage(T&& command) : payload(std::forward<T>(command)) {}

    // One JSON record to a command; no value when it is not one. Never throws, logs nothing.
    static std::optional<ClientMessage> parse(ByteView json);
    // The same from a JSON object already read.
    static std::optional<ClientMessage> fromObject(const nlohmann::json& object);

    nlohmann::json jsonObject() const;
    // Compact JSON of `jsonObject()`; "{}" when a real is not finite.
    Bytes jsonData() const;
    // Pointer, keyboard, media and system-action commands: what the input injector carries out.
    bool isInput() const;

    template <typename T> const T* get() const { return std::get_if<T>(&payload); }

    bool operator==(const ClientMessage&) const = default;

    Payload payload;
};

}  // namespace norvale
