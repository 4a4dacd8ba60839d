#pragma once
// The plaintext of a sealed record: a type byte, then a JSON message, a video frame or an audio packet.
#include <array>
#include <cstdint>
#include <variant>

#include "kit/AudioHeader.hpp"
#include "kit/Bytes.hpp"
#include "kit/VideoHeader.hpp"

namespace norvale {

struct Record {
    static constexpr uint8_t jsonType = 1;
    static constexpr uint8_t videoType = 2;
    static constexpr uint8_t audioType = 3;

    struct JSON {
        Bytes text;   // UTF-8 JSON of one control message, possibly empty
        bool operator==(const JSON&) const = default;
    };
    struct Video {
        VideoHeader header;
        Bytes image;
        bool operator==(const Video&) const = default;
    };
    struct Audio {
        AudioHeader header;
        Bytes samples;   // as the source produced them; the header's byte order does not apply
        bool operator==(const Audio&) const = default;
    };
    // A type byte this version does not know; the receiver ignores it.
    struct Unknown {
        uint8_t type;
        bool operator==(const Unknown&) const = default;
    };

    std::variant<JSON, Video, Audio, Unknown> content;

    bool operator==(const Record&) const = default;

    const JSON* json() const { return std::get_if<JSON>(&content); }
    const Video* video() const { return std::get_if<Video>(&content); }
    const Audio* audio() const { return std::get_if<Audio>(&content); }
    const Unknown* unknown() const { return std::get_if<Unknown>(&content); }

    // What comes before the image in a video plaintext: the type byte and the header. A sender
    // that seals this and the image one after the other never copies the image into a record.
    static constexpr size_t videoPrefixLength = 1 + VideoHeader::length;
    static std::array<uint8_t, videoPrefixLength> videoPrefix(const VideoHeader& header);

    static Bytes jsonPlaintext(ByteView json);
    // Allocated once at its final size: audio carries much of the traffic. Video is sealed from
    // its prefix and its image, never joined into one plaintext.
    static Bytes audioPlaintext(const AudioHeader& header, ByteView samples);

    // Throws NorvaleError::badRecord("empty" | "short video header" | "short audio header").
    // Header values are taken as they are (codec, channels and sample length are not checked);
    // every payload is a fresh copy.
    static Record parse(ByteView plaintext);
};

}  // namespace norvale
