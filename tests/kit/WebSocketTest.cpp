/*
 * Pins the WebSocket handshake, frame encoding and frame parsing, along with the HTTP head parser
 * the handshake check reads from, to exact bytes, codes and texts. Handshake texts go through
 * HTTPHead::parse before the upgrade check sees them. Frames from encodeFrame or written by hand
 * go into a WebSocketParser, whose role says which side is reading and so whether frames must be
 * masked. push returns the events that its bytes complete, or throws a WebSocketError. A parser
 * carries unfinished bytes, an open fragmented message and any failure from one push to the next,
 * so unrelated cases each get a fresh one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/Base64.hpp"
#include "kit/HTTPHead.hpp"
#include "kit/WebSocket.hpp"
#include "kit/WebSocketParser.hpp"

using namespace norvale;
using Op = WebSocket::Opcode;
using Role = WebSocket::Role;

namespace {

// A fixed mask keeps the encoded client frames the same on every run.
constexpr WebSocket::Mask kMask{0x37, 0xfa, 0x21, 0x3d};

// Values wrap at 256, so the pattern repeats in long payloads; different start values keep two
// payloads distinguishable.
Bytes filled(size_t n, uint8_t start = 0) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(start + i);
    return b;
}

// A frame as a client sends it (masked), for server-role parsers.
Bytes clientFrame(Op op, ByteView payload, bool fin = true) { return WebSocket::encodeFrame(op, payload, fin, kMask); }

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) append(out, p);
    return out;
}

// Returns the error so that callers can compare code and text. If nothing is thrown, the test is
// marked as failed but goes on, and code 0 matches none of the expected errors.
WebSocketError pushFailure(WebSocketParser& parser, ByteView bytes) {
    try {
        parser.push(bytes);
    } catch (const WebSocketError& e) {
        return e;
    }
    ADD_FAILURE() << "push did not fail";
    return WebSocketError(0, "");
}

}  // namespace

TEST(WebSocketHandshake, KnownAnswersAndExactTexts) {
    // The sample key and accept value of RFC 6455.
    EXPECT_EQ(WebSocket::acceptKey("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    EXPECT_EQ(toString(WebSocket::switchingProtocolsResponse("dGhlIHNhbXBsZSBub25jZQ==")),
              "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
    EXPECT_EQ(toString(WebSocket::clientRequest("10.0.0.2:47880", "/ws", "dGhlIHNhbXBsZSBub25jZQ==")),
              "GET /ws HTTP/1.1\r\nHost: 10.0.0.2:47880\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    // The optional origin adds one more field, after the version, and leaves the rest of the
    // request unchanged.
    EXPECT_EQ(toString(WebSocket::clientRequest("h", "/ws", "k", "http://h")),
              "GET /ws HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Key: k\r\nSec-WebSocket-Version: 13\r\nOrigin: http://h\r\n\r\n");

    auto key = WebSocket::makeKey();
    // 16 bytes in Base64 take 24 characters, the last two being padding.
    EXPECT_EQ(key.size(), 24u);
    EXPECT_TRUE(WebSocket::isValidKey(key));
    EXPECT_NE(WebSocket::makeKey(), key);
}

TEST(WebSocketHandshake, KeyCheck) {
    struct Case { std::string key; bool valid; };
    // A key is valid only as strict, padded Base64 of exactly 16 bytes. The 17-byte case also has
    // 24 characters, so checking the text length alone would let it through.
    for (const auto& c : std::vector<Case>{
             {"dGhlIHNhbXBsZSBub25jZQ==", true},
             {"AAAAAAAAAAAAAAAAAAAAAA==", true},
             {" dGhlIHNhbXBsZSBub25jZQ==", false},  // blanks are not trimmed
             {"dGhlIHNhbXBsZSBub25jZQ", false},     // padding required
             {"dGhlIHNhbXBsZSBub25jZQ==\r\n", false},
             {"dGhlIHNhbXBsZSBub25jZS4=", false},   // 17 bytes
             {"dGhlIHNhbXBsZSBub25j", false},       // 15 bytes
             {"dGhlIHNhbXBsZSBub25jZQ-_", false},   // url alphabet
             {"", false},
         })
        EXPECT_EQ(WebSocket::isValidKey(c.key), c.valid) << c.key;
}

TEST(WebSocketHandshake, UpgradeResponseCheck) {
    const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
    const std::string good = toString(WebSocket::switchingProtocolsResponse(key));
    auto check = [&](const std::string& text) {
        // A text that does not parse as a head also counts as a refusal, so every case below has
        // to be well formed for its own reason to be the one tested.
        auto head = HTTPHead::parse(view(text));
        return head && WebSocket::isValidUpgradeResponse(*head, key);
    };
    EXPECT_TRUE(check(good));
    const std::string accept = "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n";
    // Shows what may vary: HTTP/1.0, any reason phrase, letter case in field names and in the
    // Upgrade and Connection values, and further tokens beside the upgrade one.
    EXPECT_TRUE(check("HTTP/1.0 101 Whatever\r\nupgrade: WebSocket\r\nconnection: keep-alive, UPGRADE\r\n" + accept));
    struct Case { const char* why; std::string text; };
    // Each text departs from a valid response in one point. The accept value is compared with its
    // letter case, unlike the other fields. Cutting two characters off the good response removes
    // its closing empty line, so that the added field still belongs to the head. An extension or
    // subprotocol is refused because the client request never offers one.
    for (const auto& c : std::vector<Case>{
             {"status", "HTTP/1.1 200 OK\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" + accept},
             {"version", "HTTP/2 101 X\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" + accept},
             {"upgrade", "HTTP/1.1 101 X\r\nUpgrade: h2c\r\nConnection: Upgrade\r\n" + accept},
             {"connection", "HTTP/1.1 101 X\r\nUpgrade: websocket\r\nConnection: close\r\n" + accept},
             {"no accept", "HTTP/1.1 101 X\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"},
             {"accept case", "HTTP/1.1 101 X\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                             "Sec-WebSocket-Accept: S3PPLMBITXAQ9KYGZZHZRBK+XOO=\r\n"},
             {"extension", good.substr(0, good.size() - 2) + "Sec-WebSocket-Extensions: permessage-deflate\r\n\r\n"},
             {"protocol", good.substr(0, good.size() - 2) + "Sec-WebSocket-Protocol: chat\r\n\r\n"},
         })
        EXPECT_FALSE(check(c.text)) << c.why;
}

TEST(WebSocketCodec, ConstantsAndCloseCodes) {
    for (uint8_t raw = 0; raw < 16; ++raw) {
        // 3 to 7 and 11 to 15 are unassigned. Text, opcode 1, is known here even though the parser
        // refuses it with an error of its own.
        bool known = raw <= 2 || (raw >= 8 && raw <= 10);
        EXPECT_EQ(WebSocket::opcode(raw).has_value(), known) << int(raw);
    }
    struct Case { uint16_t code; bool sendable; };
    // Checks both sides of the range edges, such as 2999 against 3000 and 4999 against 5000. 1005,
    // 1006 and 1015 only report a condition locally and may not be sent in a close frame.
    for (auto c : {Case{999, false}, Case{1000, true}, Case{1003, true}, Case{1004, false}, Case{1005, false},
                   Case{1006, false}, Case{1007, true}, Case{1014, true}, Case{1015, false}, Case{2999, false},
                   Case{3000, true}, Case{4999, true}, Case{5000, false}, Case{0, false}})
        EXPECT_EQ(WebSocket::CloseCode::isSendable(c.code), c.sendable) << c.code;

    // 0x03E8 is 1000; an empty reason leaves just the two code bytes.
    EXPECT_EQ(WebSocket::closePayload(1000, ""), (Bytes{0x03, 0xE8}));
    // The reason is cut at 123 bytes even in the middle of a character.
    std::string reason(122, 'a');
    // Makes 122 + 4 = 126 bytes. The cut at 123 keeps the first byte of the first two-byte
    // character and drops the second, and with the code the payload is 125 bytes, the most a
    // control frame may hold.
    reason += "\xC3\xA9\xC3\xA9";
    auto payload = WebSocket::closePayload(1002, reason);
    ASSERT_EQ(payload.size(), 125u);
    EXPECT_EQ(payload[0], 0x03);
    EXPECT_EQ(payload[1], 0xEA);
    EXPECT_EQ(payload.back(), 0xC3);
}

TEST(WebSocketCodec, LengthFormsAndMasking) {
    struct Case { size_t n; size_t header; uint8_t length7; };
    // These sizes sit on the borders between the length forms: up to 125 fits in the second byte,
    // 126 there announces a 16-bit length, and 127 a 64-bit one. Two header bytes therefore grow
    // to 4 or 10.
    for (auto c : {Case{0, 2, 0}, Case{125, 2, 125}, Case{126, 4, 126}, Case{65535, 4, 126}, Case{65536, 10, 127}}) {
        const Bytes payload = filled(c.n);
        auto plain = WebSocket::encodeFrame(Op::binary, payload);
        ASSERT_EQ(plain.size(), c.header + c.n) << c.n;
        // 0x80 marks the final frame and 2 is the binary opcode.
        EXPECT_EQ(plain[0], 0x82);
        EXPECT_EQ(plain[1], c.length7);
        if (c.header == 4) {
            EXPECT_EQ(be::read16(&plain[2]), c.n);
        } else if (c.header == 10) {
            EXPECT_EQ(be::read64(&plain[2]), c.n);
        }
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(), plain.begin() + ptrdiff_t(c.header)));

        // An unfinished continuation has neither the final bit nor an opcode bit, so its first
        // byte is 0. The mask bit shares the second byte with the length, and the four mask bytes
        // stand between the length and the payload.
        auto masked = WebSocket::encodeFrame(Op::continuation, payload, false, kMask);
        ASSERT_EQ(masked.size(), c.header + 4 + c.n);
        EXPECT_EQ(masked[0], 0x00);
        EXPECT_EQ(masked[1], 0x80 | c.length7);
        EXPECT_TRUE(std::equal(kMask.begin(), kMask.end(), masked.begin() + ptrdiff_t(c.header)));
        // The mask index starts at the first payload byte, not at the start of the frame. Headers
        // of 2, 4 and 10 bytes would expose a mix-up, since they are not all multiples of 4.
        for (size_t i = 0; i < c.n; ++i)
            ASSERT_EQ(masked[c.header + 4 + i], payload[i] ^ kMask[i % 4]) << i;
    }
}

TEST(WebSocketParser, RoundTripsPerRoleAndStreamsAcrossPushes) {
    // One payload for each length form: 70000 needs the 64-bit length, 300 the 16-bit one, and two
    // bytes fit the short one.
    const Bytes big = filled(70000, 7), mid = filled(300, 3), small = toBytes("hi");
    // Server reads what clients send (masked); client reads what servers send (plain).
    for (Role role : {Role::server, Role::client}) {
        auto enc = [&](Op op, const Bytes& p) {
            return role == Role::server ? WebSocket::encodeFrame(op, p, true, WebSocket::makeMask())
                                        : WebSocket::encodeFrame(op, p);
        };
        const Bytes stream = concat({enc(Op::binary, big), enc(Op::ping, small), enc(Op::binary, mid),
                                     enc(Op::pong, {}), enc(Op::close, WebSocket::closePayload(1000, "bye"))});
        const std::vector<WebSocketEvent> expected{WebSocketEvent::message(big), WebSocketEvent::ping(small),
                                                   WebSocketEvent::message(mid), WebSocketEvent::pong({}),
                                                   WebSocketEvent::close(1000, "bye")};

        WebSocketParser whole(role, 1 << 20);
        EXPECT_EQ(whole.push(stream), expected);
        EXPECT_EQ(whole.bufferedByteCount(), 0u);

        // Odd-sized chunks split every header form and payload; each event comes with the push that
        // completes it, and only an incomplete tail stays buffered.
        WebSocketParser chunked(role, 1 << 20);
        std::vector<WebSocketEvent> got;
        // A step of 7 is shorter than the 14-byte masked header of the big frame, so that header
        // is spread over several pushes.
        for (size_t at = 0; at < stream.size(); at += 7) {
            size_t n = std::min<size_t>(7, stream.size() - at);
            for (auto& e : chunked.push(ByteView(stream).subspan(at, n))) got.push_back(e);
            // 14 is the longest header: 2 bytes, a 64-bit length and a 4-byte mask. The whole
            // stream is longer than this bound, so a parser that kept finished frames would go
            // over it by the end.
            EXPECT_LT(chunked.bufferedByteCount(), big.size() + 14);
        }
        EXPECT_EQ(got, expected);
        EXPECT_EQ(chunked.bufferedByteCount(), 0u);
    }
}

TEST(WebSocketParser, PartialFrameWaitsUnlessItsLengthBreaksARule) {
    // 0x01F4 is 500. The 7 buffered bytes are 4 of header and 3 of payload, so 497 more complete
    // the frame.
    WebSocketParser parser(Role::client, 1000);
    // 16-bit length of 500 announced, payload not there yet.
    EXPECT_TRUE(parser.push(Bytes{0x82, 126, 0x01, 0xF4, 1, 2, 3}).empty());
    EXPECT_EQ(parser.bufferedByteCount(), 7u);
    auto events = parser.push(filled(497));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload.size(), 500u);

    // 64-bit length above the limit fails before any payload arrives.
    WebSocketParser strict(Role::client, 1000);
    // Six of the ten header bytes: the length is still unreadable, so there is nothing to refuse
    // yet. The next push completes it as 0x03E9 = 1001, one above the limit.
    EXPECT_TRUE(strict.push(Bytes{0x82, 127, 0, 0, 0, 0}).empty());
    EXPECT_EQ(pushFailure(strict, Bytes{0, 0, 0x03, 0xE9}), WebSocketError(1009, "message too big"));
}

TEST(WebSocketParser, EveryErrorWithItsCodeAndText) {
    struct Case {
        const char* why;
        Role role;
        uint64_t maxMessage;
        Bytes bytes;
        uint16_t code;
        std::string reason;
    };
    // One byte more than a control frame may carry, masked so that the mask rule cannot be the one
    // that fails.
    const Bytes ping126 = clientFrame(Op::ping, filled(126));
    // Several inputs break two rules at once and so fix the order of the checks: 0x93 has a
    // reserved bit and an unknown opcode, and the bit wins; unmasked text sent to a server is
    // refused as text. Many stop right after the header, since a bad length must fail without its
    // payload. In the control cases, 0xC8 is 200: with a limit of 100 the 64-bit form reports the
    // size, with 1000 the control rule. The last case adds 6 + 6 = 12 bytes against a limit of 10,
    // though neither fragment is too big alone.
    const std::vector<Case> cases{
        {"rsv1", Role::client, 100, {0xC2, 0x00}, 1002, "reserved bits set"},
        {"rsv3 before opcode", Role::client, 100, {0x93, 0x00}, 1002, "reserved bits set"},
        {"text", Role::client, 100, {0x81, 0x00}, 1003, "text messages are not part of the protocol"},
        {"text before mask", Role::server, 100, {0x81, 0x00}, 1003, "text messages are not part of the protocol"},
        {"opcode 3", Role::client, 100, {0x83, 0x00}, 1002, "unknown opcode 3"},
        {"opcode 7", Role::client, 100, {0x87, 0x00}, 1002, "unknown opcode 7"},
        {"opcode 11", Role::client, 100, {0x8B, 0x00}, 1002, "unknown opcode 11"},
        {"opcode 15", Role::client, 100, {0x8F, 0x00}, 1002, "unknown opcode 15"},
        {"unmasked to server", Role::server, 100, {0x82, 0x00}, 1002, "client frames must be masked"},
        {"masked to client", Role::client, 100, {0x82, 0x80}, 1002, "server frames must not be masked"},
        {"ping without fin", Role::client, 100, {0x09, 0x00}, 1002, "bad control frame"},
        {"close without fin", Role::client, 100, {0x08, 0x00}, 1002, "bad control frame"},
        {"ping of 126", Role::server, 1000, ping126, 1002, "bad control frame"},
        {"too big 7-bit", Role::client, 10, {0x82, 11}, 1009, "message too big"},
        {"too big 16-bit", Role::client, 200, {0x82, 126, 0x00, 0xC9}, 1009, "message too big"},
        {"64-bit top bit", Role::client, 1 << 20, {0x82, 127, 0x80, 0, 0, 0, 0, 0, 0, 0}, 1009, "message too big"},
        // Which of the two length rules wins depends on the length form.
        {"16-bit control first", Role::client, 100, {0x89, 126, 0x00, 0xC8}, 1002, "bad control frame"},
        {"7-bit control first", Role::client, 5, {0x09, 10}, 1002, "bad control frame"},
        {"64-bit size first", Role::client, 100, {0x89, 127, 0, 0, 0, 0, 0, 0, 0, 0xC8}, 1009, "message too big"},
        {"64-bit control", Role::client, 1000, {0x89, 127, 0, 0, 0, 0, 0, 0, 0, 0xC8}, 1002, "bad control frame"},
        {"binary inside fragments", Role::client, 100, {0x02, 1, 'a', 0x82, 1, 'b'}, 1002,
         "new message inside a fragmented one"},
        {"continuation alone", Role::client, 100, {0x80, 1, 'a'}, 1002, "continuation without a message"},
        {"fragments grow too big", Role::client, 10, concat({Bytes{0x02, 6}, filled(6), Bytes{0x80, 6}, filled(6)}),
         1009, "message too big"},
    };
    for (const auto& c : cases) {
        WebSocketParser parser(c.role, c.maxMessage);
        auto error = pushFailure(parser, c.bytes);
        EXPECT_EQ(error.closeCode(), c.code) << c.why;
        EXPECT_EQ(error.reason(), c.reason) << c.why;
        EXPECT_EQ(std::string(error.what()), "websocket " + std::to_string(c.code) + ": " + c.reason) << c.why;
        ASSERT_TRUE(parser.failure()) << c.why;
        // A failed parser drops what it had buffered, as no later push can make use of it.
        EXPECT_EQ(parser.bufferedByteCount(), 0u) << c.why;
        // The failure sticks: a valid frame afterwards throws the same error again.
        Bytes valid = c.role == Role::server ? clientFrame(Op::binary, toBytes("x")) : Bytes{0x82, 1, 'x'};
        // The frame follows the mask rule of its role and its one byte is within every limit, so
        // only the remembered failure can make this push throw.
        EXPECT_EQ(pushFailure(parser, valid), error) << c.why;
    }
}

TEST(WebSocketParser, FragmentsWithInterleavedControlFrames) {
    WebSocketParser parser(Role::server, 10);
    // The ping comes out at once while the message around it stays open; its two fragments yield
    // no event until the final one arrives.
    auto events = parser.push(concat({clientFrame(Op::binary, toBytes("abc"), false),
                                      clientFrame(Op::ping, toBytes("p")),
                                      clientFrame(Op::continuation, toBytes("def"), false)}));
    EXPECT_EQ(events, (std::vector<WebSocketEvent>{WebSocketEvent::ping(toBytes("p"))}));
    // The open message survives between pushes and control frames. Its parts add up to 3 + 3 + 4 =
    // 10 bytes, exactly the limit, which also shows that the ping's byte is not counted.
    events = parser.push(concat({clientFrame(Op::pong, {}), clientFrame(Op::continuation, toBytes("ghij"))}));
    EXPECT_EQ(events, (std::vector<WebSocketEvent>{WebSocketEvent::pong({}),
                                                   WebSocketEvent::message(toBytes("abcdefghij"))}));
    // A single frame of exactly the limit is fine; the message closed, a new one may start.
    EXPECT_EQ(parser.push(clientFrame(Op::binary, filled(10))),
              (std::vector<WebSocketEvent>{WebSocketEvent::message(filled(10))}));
}

TEST(WebSocketParser, CloseFramePayloads) {
    struct Case { Bytes payload; uint16_t code; std::string reason; };
    // Without two full bytes there is no code, and the event reports 1005. 0x0FA0 is 4000. A byte
    // that is not valid UTF-8, 0xFF here, turns into U+FFFD, the bytes EF BF BD. The expected text
    // is written as two literals because the letter b is also a hex digit and would otherwise join
    // the escape before it.
    for (const auto& c : std::vector<Case>{
             {{}, 1005, ""},
             {{0x03}, 1005, ""},
             {{0x03, 0xE8}, 1000, ""},
             {concat({Bytes{0x0F, 0xA0}, toBytes("caf\xC3\xA9")}), 4000, "caf\xC3\xA9"},
             {{0x00, 0x01, 'a', 0xFF, 'b'}, 1, "a\xEF\xBF\xBD" "b"},  // codes are not judged here
         }) {
        WebSocketParser parser(Role::client, 100);
        // The short length form is enough, as the longest payload here has 7 bytes.
        Bytes frame{0x88, uint8_t(c.payload.size())};
        append(frame, c.payload);
        EXPECT_EQ(parser.push(frame), (std::vector<WebSocketEvent>{WebSocketEvent::close(c.code, c.reason)}));
    }
}

TEST(HTTPHead, ParsesLinesPartsAndFields) {
    // The first line splits at its first two blanks, so the third part keeps the blank inside it.
    // A field splits at its first colon, and blanks and tabs around the value are removed.
    auto head = HTTPHead::parse(view("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                     "X-Empty:\r\nX-Colons: \t a:b:c \t\r\n\r\n"));
    ASSERT_TRUE(head);
    EXPECT_EQ(head->parts, (std::vector<std::string>{"HTTP/1.1", "101", "Switching Protocols"}));
    // The accessors go by position: in a response, method() gives the protocol version and
    // version() the reason phrase.
    EXPECT_EQ(head->method(), "HTTP/1.1");
    EXPECT_EQ(head->version(), "Switching Protocols");
    EXPECT_EQ(head->fields, (std::vector<HTTPHead::Field>{{"Upgrade", "websocket"}, {"X-Empty", ""},
                                                          {"X-Colons", "a:b:c"}}));

    // Two parts are enough, and neither a version nor a line end is required; the missing part
    // reads as an empty string.
    auto request = HTTPHead::parse(view("GET /ws"));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->target(), "/ws");
    EXPECT_EQ(request->version(), "");

    // Each byte is one Latin-1 character; a bare LF stays inside its line.
    auto latin = HTTPHead::parse(Bytes{'G', 'E', 'T', ' ', '/', 0xE9, '\r', '\n', 'A', ':', 'x', '\n', 'y'});
    ASSERT_TRUE(latin);
    // 0xE9 is stored as its UTF-8 form C3 A9, so strings taken from a head can be longer than the
    // bytes received.
    EXPECT_EQ(latin->target(), "/\xC3\xA9");
    EXPECT_EQ(latin->fields, (std::vector<HTTPHead::Field>{{"A", "x\ny"}}));

    struct Case { const char* why; const char* text; };
    // Nothing is repaired: a doubled blank, a blank before the colon or a continued line makes the
    // whole head fail. An empty line may end the head, but nothing may follow it.
    for (auto c : {Case{"empty", ""}, Case{"only empty lines", "\r\n\r\n"}, Case{"one part", "GET\r\n"},
                   Case{"two blanks", "GET  /ws HTTP/1.1\r\n"}, Case{"leading blank", " GET / HTTP/1.1"},
                   Case{"empty first line", "\r\nHost: a\r\n"}, Case{"no colon", "GET / HTTP/1.1\r\nHost\r\n"},
                   Case{"colon first", "GET / HTTP/1.1\r\n: a\r\n"},
                   Case{"blank before colon", "GET / HTTP/1.1\r\nHost : a\r\n"},
                   Case{"folded line", "GET / HTTP/1.1\r\nA: b\r\n c\r\n"},
                   Case{"tab in name", "GET / HTTP/1.1\r\nA\tB: c\r\n"},
                   Case{"empty line inside", "GET / HTTP/1.1\r\n\r\nA: b\r\n"}})
        EXPECT_FALSE(HTTPHead::parse(view(c.text))) << c.why;
}

TEST(HTTPHead, LookupJoinsDuplicatesAndFindsTokens) {
    auto head = HTTPHead::parse(view("GET /ws HTTP/1.1\r\nConnection: keep-alive\r\nHost: a\r\n"
                                     "connection: Upgrade\r\nX-List: , a ,,\tB ,\r\n"));
    ASSERT_TRUE(head);
    // Fields that differ only in letter case are one field; their values are joined with a comma
    // and a blank, in order of arrival.
    EXPECT_EQ((*head)["CONNECTION"], "keep-alive, Upgrade");
    EXPECT_EQ((*head)["host"], "a");
    EXPECT_FALSE((*head)["Origin"]);
    EXPECT_TRUE(head->hasToken("Connection", "upgrade"));
    EXPECT_TRUE(head->hasToken("connection", "KEEP-ALIVE"));
    EXPECT_FALSE(head->hasToken("Connection", "close"));
    // A token has to match in full, so the start of keep-alive is not enough.
    EXPECT_FALSE(head->hasToken("Connection", "keep"));
    // Empty list items are skipped and the tab before B is trimmed, so the match succeeds despite
    // the stray commas.
    EXPECT_TRUE(head->hasToken("x-list", "b"));
    EXPECT_FALSE(head->hasToken("Upgrade", "websocket"));
}

TEST(HTTPHead, EndOfHead) {
    // The result is the offset just past the empty line, where the body starts: 16 + 4 + 4 = 24.
    EXPECT_EQ(HTTPHead::endOfHead(view("GET / HTTP/1.1\r\nA: b\r\n\r\nbody")), 24u);
    EXPECT_EQ(HTTPHead::endOfHead(view("\r\n\r\n")), 4u);
    // Only the four bytes CR LF CR LF in a row end a head; a bare LF in between or a missing last
    // byte does not.
    EXPECT_FALSE(HTTPHead::endOfHead(view("GET / HTTP/1.1\r\n\n\r\n")));
    EXPECT_FALSE(HTTPHead::endOfHead(view("GET / HTTP/1.1\r\n\r")));
}
