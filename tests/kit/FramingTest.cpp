/*
 * Checks how payloads are cut out of a byte stream: each frame is a 4-byte big-endian length
 * followed by that many bytes. The encoder tests fix this layout and its size limit, and the
 * decoder tests feed the same layout back in pieces of different sizes, looking at both the frames
 * returned and the bytes still held. Role names and error values, which peers and other tests
 * compare, are checked at the end.
 */
#include <gtest/gtest.h>

#include "kit/FrameDecoder.hpp"
#include "kit/Framing.hpp"
#include "kit/Norvale.hpp"
#include "kit/NorvaleError.hpp"
#include "kit/NorvaleRole.hpp"

using namespace norvale;

namespace {

// A bare length without payload, so a test can announce any size, even an illegal one, without
// building the data.
Bytes header(uint32_t length) {
    Bytes b;
    be::put32(b, length);
    return b;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) append(out, p);
    return out;
}

// Returns the thrown error so that callers can compare its payload too. If nothing is thrown, the
// failure is recorded here and closed() is returned only to have a value.
NorvaleError pushError(FrameDecoder& d, const Bytes& bytes) {
    try {
        d.push(bytes);
    } catch (const NorvaleError& e) {
        return e;
    }
    ADD_FAILURE() << "push did not throw";
    return NorvaleError::closed();
}

}  // namespace

TEST(Framing, EncodePrefixesBigEndianLength) {
    EXPECT_EQ(Framing::encode(toBytes("hello")), (Bytes{0, 0, 0, 5, 'h', 'e', 'l', 'l', 'o'}));
    // 300 is 0x012C and fills two bytes of the header, so a wrong byte order would show; the 5
    // above tests only the last byte.
    Bytes big(300, 0xAB);
    auto frame = Framing::encode(big);
    ASSERT_EQ(frame.size(), 304u);
    EXPECT_EQ(be::read32(frame.data()), 300u);
}

TEST(Framing, EncodeRefusesPayloadAboveFrameLimit) {
    // A payload the peer would refuse (or whose length would wrap the 32-bit header) must never
    // reach the stream: refusing it here keeps the stream intact.
    Bytes atLimit(Norvale::maxFrameLength);
    EXPECT_EQ(Framing::encode(atLimit).size(), Norvale::maxFrameLength + 4);
    Bytes over(Norvale::maxFrameLength + 1);
    try {
        Framing::encode(over);
        FAIL() << "accepted an oversized payload";
    } catch (const NorvaleError& e) {
        EXPECT_EQ(e, NorvaleError::badFrameLength(Norvale::maxFrameLength + 1));
    }
}

TEST(FrameDecoder, CutsFramesAcrossArbitraryChunks) {
    FrameDecoder d;
    EXPECT_TRUE(d.push({}).empty());

    const Bytes ten(10, 7);
    // The length alone yields no frame; the decoder has to remember it until the payload comes.
    EXPECT_TRUE(d.push(header(10)).empty());
    auto frames = d.push(ten);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], ten);
    EXPECT_TRUE(d.buffer().empty());

    // Two whole frames and the first 3 bytes of a third.
    auto third = Framing::encode(toBytes("third"));
    // Three bytes are less than a header, so the decoder cannot know the length yet and must keep
    // them as they are.
    auto stream = concat({Framing::encode(toBytes("a")), Framing::encode(toBytes("bc")), Bytes(third.begin(), third.begin() + 3)});
    frames = d.push(stream);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(toString(frames[0]), "a");
    EXPECT_EQ(toString(frames[1]), "bc");
    EXPECT_EQ(d.buffer(), Bytes(third.begin(), third.begin() + 3));
    frames = d.push(Bytes(third.begin() + 3, third.end()));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(toString(frames[0]), "third");
    EXPECT_TRUE(d.buffer().empty());
}

TEST(FrameDecoder, ByteByByteFeedYieldsSameFrames) {
    auto stream = concat({Framing::encode(toBytes("one")), Framing::encode(Bytes(1000, 1)), Framing::encode(toBytes("x"))});
    FrameDecoder d;
    std::vector<Bytes> frames;
    // Splits each header and payload at every possible place: 7 + 1004 + 5 = 1016 pushes for three
    // frames.
    for (uint8_t b : stream)
        for (auto& f : d.push(Bytes{b})) frames.push_back(std::move(f));
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(toString(frames[0]), "one");
    EXPECT_EQ(frames[1], Bytes(1000, 1));
    EXPECT_EQ(toString(frames[2]), "x");
    EXPECT_TRUE(d.buffer().empty());
}

TEST(FrameDecoder, LengthLimits) {
    // The largest legal length is accepted and waited for; one more fails on the header alone.
    FrameDecoder ok;
    // The limit is written out as a number, 2^24, so a change to the constant would be noticed
    // here.
    EXPECT_TRUE(ok.push(header(16777216)).empty());
    EXPECT_EQ(ok.buffer().size(), 4u);

    struct Case { uint32_t length; };
    // 0xFFFFFFFF would be -1 as a signed number and slip under the upper limit.
    for (auto c : {Case{0}, Case{16777217}, Case{0xFFFFFFFF}}) {
        // A new decoder for each case, because one that has failed keeps failing.
        FrameDecoder d;
        EXPECT_EQ(pushError(d, header(c.length)), NorvaleError::badFrameLength(c.length)) << c.length;
    }
}

TEST(FrameDecoder, BadHeaderDropsEarlierFramesAndKeepsFailing) {
    FrameDecoder d;
    auto good = Framing::encode(toBytes("good"));
    auto stream = concat({good, header(0)});
    // The push throws instead of returning, so the good frame in front of the bad header is not
    // delivered either.
    EXPECT_EQ(pushError(d, stream), NorvaleError::badFrameLength(0));
    // Every byte stays, bad header included, and later pushes fail the same way.
    EXPECT_EQ(d.buffer(), stream);
    // The error still names length 0, from the old header, although the new bytes are a valid
    // frame.
    EXPECT_EQ(pushError(d, Framing::encode(toBytes("more"))), NorvaleError::badFrameLength(0));
}

TEST(NorvaleRole, RawValues) {
    EXPECT_EQ(rawValue(NorvaleRole::client), "client");
    EXPECT_EQ(rawValue(NorvaleRole::host), "host");
    EXPECT_EQ(norvaleRole("host"), NorvaleRole::host);
    EXPECT_EQ(norvaleRole("client"), NorvaleRole::client);
    // Names must match exactly: a capital letter or a trailing space gives no role, not a default
    // one.
    for (const char* bad : {"Host", "", "client ", "server"}) EXPECT_EQ(norvaleRole(bad), std::nullopt) << bad;
}

TEST(NorvaleError, EqualityIsCaseAndPayload) {
    EXPECT_EQ(NorvaleError::badRecord("empty"), NorvaleError::badRecord("empty"));
    EXPECT_NE(NorvaleError::badRecord("empty"), NorvaleError::badRecord("short video header"));
    EXPECT_NE(NorvaleError::badFrameLength(1), NorvaleError::badFrameLength(2));
    EXPECT_NE(NorvaleError::decryptFailed(), NorvaleError::closed());
    // Compares the characters, as what() returns a pointer and == would compare addresses.
    EXPECT_STREQ(NorvaleError::badFrameLength(0).what(), "badFrameLength(0)");
}
