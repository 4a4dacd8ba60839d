/*
 * Pins the byte format of records and the way frame sizes are read out of JPEG data. Plaintexts
 * are built by hand or by the Record encoders and go through Record::parse, whose result is
 * compared with an expected Record or, for malformed input, with the NorvaleError it throws. The
 * JPEG tests assemble marker segments from small helpers, so each case can break a single rule of
 * the format. The first byte of a plaintext chooses the kind of record, and multi-byte numbers are
 * big-endian throughout.
 */
#include <gtest/gtest.h>

#include "kit/JPEGInfo.hpp"
#include "kit/NorvaleError.hpp"
#include "kit/Record.hpp"

using namespace norvale;

namespace {

// The type byte comes on top of restLength: withType(2, 16) is 17 bytes long, the shortest video
// plaintext that parses.
Bytes withType(uint8_t type, size_t restLength, uint8_t fill = 0) {
    Bytes b(1 + restLength, fill);
    b[0] = type;
    return b;
}

// A JPEG made of marker segments: FF D8, then each (marker, body) as FF marker length body.
Bytes jpeg(std::initializer_list<std::pair<uint8_t, Bytes>> segments) {
    Bytes out{0xFF, 0xD8};
    for (const auto& [marker, body] : segments) {
        out.push_back(0xFF);
        out.push_back(marker);
        // A segment's length counts its own two bytes but not the marker, so a 14-byte body is
        // announced as 16.
        be::put16(out, uint16_t(body.size() + 2));
        append(out, body);
    }
    return out;
}

// Start-of-frame body: precision, height, width, then a component count and padding.
Bytes sofBody(uint16_t width, uint16_t height) {
    Bytes b{8};
    // Height goes before width on the wire, the reverse of the parameter order; swapping these two
    // lines would swap the sizes the tests expect.
    be::put16(b, height);
    be::put16(b, width);
    b.insert(b.end(), {1, 1, 0x11, 0});
    return b;
}

}  // namespace

TEST(Record, ParseCases) {
    struct Case { Bytes plaintext; Record expected; };
    // A JSON record may have an empty body. Types without a meaning, 0 and 9 here, are not an
    // error: they parse to Unknown with the type kept.
    const std::vector<Case> cases{
        {{1}, Record{Record::JSON{}}},
        {{1, '{', '}'}, Record{Record::JSON{toBytes("{}")}}},
        {withType(2, 16), Record{Record::Video{VideoHeader{0, 0, 0, 0, 0, 0}, {}}}},
        {withType(3, 12), Record{Record::Audio{AudioHeader{0, 0, 0, 0, 0}, {}}}},
        {{9, 1, 2, 3}, Record{Record::Unknown{9}}},
        {{0}, Record{Record::Unknown{0}}},
    };
    for (const auto& c : cases) EXPECT_EQ(Record::parse(c.plaintext), c.expected) << int(c.plaintext[0]);

    struct Bad { Bytes plaintext; const char* text; };
    // Each header is one byte short of its minimum, 15 of 16 for video and 11 of 12 for audio,
    // which pins the exact limit.
    for (const auto& b : std::vector<Bad>{{{}, "empty"},
                                          {withType(2, 15), "short video header"},
                                          {{2}, "short video header"},
                                          {withType(3, 11), "short audio header"}}) {
        try {
            Record::parse(b.plaintext);
            ADD_FAILURE() << "parsed " << b.text;
        } catch (const NorvaleError& e) {
            EXPECT_EQ(e, NorvaleError::badRecord(b.text));
        }
    }
}

TEST(Record, VideoWireLayout) {
    const VideoHeader h{1, 2, 1920, 1080, VideoHeader::jpeg, 0};
    const Bytes image{0xFF, 0xD8, 0xFF, 0xD9};
    // Type 2, the 32-bit values 1 and 2, then 0x0780 = 1920 and 0x0438 = 1080, the two single-byte
    // fields, and two reserved bytes at offsets 15 and 16.
    const Bytes head{0x02, 0, 0, 0, 1, 0, 0, 0, 2, 0x07, 0x80, 0x04, 0x38, 1, 0, 0, 0};
    const auto prefix = Record::videoPrefix(h);
    EXPECT_EQ(Bytes(prefix.begin(), prefix.end()), head);

    Bytes plain = head;
    plain.insert(plain.end(), image.begin(), image.end());
    EXPECT_EQ(Record::parse(plain), (Record{Record::Video{h, image}}));
    plain[15] = plain[16] = 0xFF;  // reserved bytes are ignored on reading
    EXPECT_EQ(Record::parse(plain), (Record{Record::Video{h, image}}));
}

TEST(Record, AudioWireLayout) {
    const AudioHeader h{7, 48000, AudioHeader::pcm16, 2, 960};
    // 960 frames of 2 channels at 2 bytes a sample: 960 * 2 * 2 = 3840.
    EXPECT_EQ(h.pcmByteCount(), 3840u);
    const Bytes samples{1, 2, 3, 4};
    const Bytes plain = Record::audioPlaintext(h, samples);
    const Bytes head{0x03, 0, 0, 0, 7, 0, 0, 0xBB, 0x80, 1, 2, 0x03, 0xC0};
    EXPECT_EQ(Bytes(plain.begin(), plain.begin() + 13), head);
    // Equal capacity and size show that the buffer was allocated once at its final length, not
    // grown while appending.
    EXPECT_EQ(plain.capacity(), plain.size());
    // The sample length is not checked against the header.
    EXPECT_EQ(Record::parse(plain), (Record{Record::Audio{h, samples}}));
}

TEST(Record, JSONRoundTrip) {
    const Bytes json = toBytes(R"({"t":"ping"})");
    EXPECT_EQ(Record::parse(Record::jsonPlaintext(json)), (Record{Record::JSON{json}}));
}

TEST(JPEGInfo, SizeFromFirstFrameHeader) {
    const Bytes app0(14, 0), dqt(65, 1), dht(28, 2);
    struct Case { const char* name; Bytes data; std::optional<std::pair<int, int>> size; };
    // The frame header starts at 2 + (4 + 65000) + (4 + 1000) = 66010, past the 65536 bytes that
    // are searched.
    Bytes sofBeyondWindow = jpeg({{0xE1, Bytes(65000, 0)}, {0xE2, Bytes(1000, 0)}, {0xC0, sofBody(10, 20)}});
    Bytes notFF = jpeg({{0xE0, app0}});
    notFF.insert(notFF.end(), {0x00, 0xC0, 0, 17});
    // The padding makes the data long enough for a whole frame header, so only the missing FF can
    // explain the nullopt.
    notFF.resize(notFF.size() + 20);
    Bytes truncatedSOF = jpeg({{0xC0, sofBody(640, 480)}});
    truncatedSOF.resize(2 + 9);   // 9 bytes of the frame header: one short
    // C4, C8 and CC lie among the frame markers without being frame headers. Their bodies carry
    // false sizes such as 1 by 2, which would show up if one were read as a frame.
    const std::vector<Case> cases{
        {"SOF0 behind APP0 and DQT", jpeg({{0xE0, app0}, {0xDB, dqt}, {0xC0, sofBody(1920, 1080)}}), {{1920, 1080}}},
        {"DHT is skipped", jpeg({{0xC4, sofBody(1, 2)}, {0xC2, sofBody(800, 600)}}), {{800, 600}}},
        {"C8 and CC are skipped", jpeg({{0xC8, sofBody(1, 2)}, {0xCC, sofBody(3, 4)}, {0xC1, sofBody(5, 6)}}), {{5, 6}}},
        {"SOF beyond 64 KiB", sofBeyondWindow, std::nullopt},
        {"segment without FF", notFF, std::nullopt},
        {"frame header cut short", truncatedSOF, std::nullopt},
        {"no SOI", Bytes{0xFF, 0xD9, 0xFF, 0xC0, 0, 17, 8, 0, 1, 0, 1, 0}, std::nullopt},
        {"four bytes", Bytes{0xFF, 0xD8, 0xFF, 0xD9}, std::nullopt},
        {"empty", Bytes{}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(JPEGInfo::size(c.data), c.size) << c.name;
}

TEST(JPEGInfo, IsComplete) {
    struct Case { Bytes data; bool complete; };
    // Both end markers must be there with something between them, so the bare four-byte pair
    // counts as incomplete.
    for (const auto& c : std::vector<Case>{{{0xFF, 0xD8, 0xFF, 0xD9}, false},
                                           {{0xFF, 0xD8, 0x00, 0xFF, 0xD9}, true},
                                           {{0xFF, 0xD8, 0x00, 0xFF, 0xD8}, false},
                                           {{0xFF, 0xD9, 0x00, 0xFF, 0xD9}, false},
                                           {{}, false}})
        EXPECT_EQ(JPEGInfo::isComplete(c.data), c.complete) << c.data.size();
}
