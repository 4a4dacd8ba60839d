/*
 * Builds and splits the plaintexts that start with a type byte. The writers and parse() share one
 * layout, with multi-byte header fields in big-endian order, so a change to an offset on one side
 * must be made on the other. parse() picks the branch by the first byte, checks the header length
 * and copies what follows as payload.
 */
#include "kit/Record.hpp"

#include "kit/NorvaleError.hpp"

namespace norvale {

Bytes Record::jsonPlaintext(ByteView json) {
    Bytes out;
    out.reserve(1 + json.size());
    out.push_back(jsonType);
    append(out, json);
    return out;
}

std::array<uint8_t, Record::videoPrefixLength> Record::videoPrefix(const VideoHeader& h) {
    std::array<uint8_t, videoPrefixLength> out{};   // the reserved bytes stay zero
    out[0] = videoType;
    // Offsets here count the type byte, so they are one higher than those parse() uses after
    // cutting it off.
    be::write32(&out[1], h.seq);
    be::write32(&out[5], h.displayID);
    // High byte first: a width of 1920 (0x0780) is stored as 0x07, 0x80.
    out[9] = uint8_t(h.width >> 8);
    out[10] = uint8_t(h.width);
    out[11] = uint8_t(h.height >> 8);
    out[12] = uint8_t(h.height);
    out[13] = h.codec;
    out[14] = h.flags;
    return out;
}

Bytes Record::audioPlaintext(const AudioHeader& h, ByteView samples) {
    Bytes out;
    out.reserve(1 + AudioHeader::length + samples.size());
    out.push_back(audioType);
    // The fields are appended in the order parse() reads them, at offsets 0, 4, 8, 9 and 10 after
    // the type byte.
    be::put32(out, h.seq);
    be::put32(out, h.sampleRate);
    out.push_back(h.codec);
    out.push_back(h.channels);
    be::put16(out, h.frames);
    append(out, samples);
    return out;
}

Record Record::parse(ByteView plaintext) {
    // Must come before the type byte is read, as an empty view has no first element.
    if (plaintext.empty()) throw NorvaleError::badRecord("empty");
    const uint8_t type = plaintext[0];
    const ByteView rest = plaintext.subspan(1);
    switch (type) {
        case audioType: {
            // Guards the fixed offsets below; a record of exactly the header length passes and has
            // no samples.
            if (rest.size() < AudioHeader::length) throw NorvaleError::badRecord("short audio header");
            const uint8_t* p = rest.data();
            AudioHeader h{be::read32(p), be::read32(p + 4), p[8], p[9], be::read16(p + 10)};
            const ByteView samples = rest.subspan(AudioHeader::length);
            return Record{Audio{h, Bytes(samples.begin(), samples.end())}};
        }
        case videoType: {
            if (rest.size() < VideoHeader::length) throw NorvaleError::badRecord("short video header");
            const uint8_t* p = rest.data();
            VideoHeader h{be::read32(p), be::read32(p + 4), be::read16(p + 8), be::read16(p + 10), p[12], p[13]};
            const ByteView image = rest.subspan(VideoHeader::length);
            return Record{Video{h, Bytes(image.begin(), image.end())}};
        }
        case jsonType:
            return Record{JSON{Bytes(rest.begin(), rest.end())}};
        default:
            // An unfamiliar type is not an error; its byte is kept and its payload dropped.
            return Record{Unknown{type}};
    }
}

}  // namespace norvale
