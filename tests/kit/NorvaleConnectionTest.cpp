/*
 * Drives connections over loopback TCP, both length-framed and over WebSocket, and checks the
 * events they deliver. Connection work runs on one SerialQueue while the test thread waits on
 * event logs, promises or polled conditions. A connection is given its handler, then started, and
 * reports ready before anything it receives; sealed traffic also needs setKeys at both ends, with
 * the two keys swapped. Where a test needs bytes or behaviour that a connection would not produce,
 * a blocking raw socket plays the peer.
 */
#include <gtest/gtest.h>

#include <asio/connect.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <mutex>

#include "kit/Framing.hpp"
#include "kit/HTTPHead.hpp"
#include "kit/NorvaleConnection.hpp"
#include "kit/Record.hpp"
#include "kit/RecordCipher.hpp"
#include "kit/WebSocket.hpp"
#include "support/ProtocolDevice.hpp"
#include "support/TestServers.hpp"

using namespace norvale;
using namespace std::chrono_literals;
using Kind = NorvaleConnection::Event::Kind;
using asio::ip::tcp;

namespace {

using test::EventLog;

// One repeated byte makes a key, so the call site shows which keys are equal, swapped or foreign.
SymmetricKey key(uint8_t fill) {
    SymmetricKey k;
    k.fill(fill);
    return k;
}

struct Listener {
    // Port 0 lets the system pick a free port, which endpoint() reads back. Listening starts here,
    // so a client may connect before accept() is called and waits in the backlog until then.
    explicit Listener(SerialQueue& q) : acceptor(q.context(), tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {}
    tcp::endpoint endpoint() const { return acceptor.local_endpoint(); }
    // Turns the asynchronous accept into a blocking call for the test thread. It must not be
    // called on the queue: the handler that fulfils the promise runs there, so the wait would hold
    // up the very thing it waits for until the five seconds are over. The socket it returns
    // belongs to the queue's context, as the connection that takes it over needs.
    tcp::socket accept() {
        std::promise<tcp::socket> p;
        acceptor.async_accept([&](const std::error_code& ec, tcp::socket s) {
            if (ec) p.set_exception(std::make_exception_ptr(std::system_error(ec)));
            else p.set_value(std::move(s));
        });
        auto f = p.get_future();
        if (f.wait_for(5s) != std::future_status::ready) throw std::runtime_error("no connection accepted");
        return f.get();
    }
    tcp::acceptor acceptor;
};

// A peer built from a plain blocking socket, to send what a well-behaved end never would.
struct RawPeer {
    // The kernel completes the TCP connection without waiting for accept(), so one thread can
    // build the peer first and accept its connection afterwards.
    explicit RawPeer(tcp::endpoint ep) : socket(io) { socket.connect(ep); }
    void send(ByteView b) { asio::write(socket, asio::buffer(b.data(), b.size())); }
    // Blocks until n bytes have come and throws if the stream ends earlier. Bytes past n stay in
    // the socket for the next read.
    Bytes readExactly(size_t n) {
        Bytes b(n);
        asio::read(socket, asio::buffer(b));
        return b;
    }
    // Reads until the peer ends its stream; returns everything read.
    Bytes readToEnd() {
        Bytes all;
        std::error_code ec;
        uint8_t buf[65536];
        while (true) {
            // The count is used before the error is looked at, which is fine because a failed read
            // reports 0 bytes. An orderly end and a reset both leave the loop, so the caller
            // cannot tell them apart.
            size_t n = socket.read_some(asio::buffer(buf), ec);
            all.insert(all.end(), buf, buf + n);
            if (ec) break;
        }
        return all;
    }
    // Must stay above the socket, which is built on it and has to be destroyed before it.
    asio::io_context io;
    tcp::socket socket;
};

// Reads an HTTP head byte by byte, so nothing after it leaves the socket.
Bytes readHead(tcp::socket& s) {
    Bytes head;
    uint8_t c;
    while (!HTTPHead::endOfHead(head)) {
        asio::read(s, asio::buffer(&c, 1));
        head.push_back(c);
    }
    return head;
}

// Sends `connection`'s events to `events`, then starts it.
void startInto(SerialQueue& q, NorvaleConnection& connection, const std::shared_ptr<EventLog>& events) {
    // The handler is set on the queue, where events are delivered, and before start, so that not
    // even ready can slip past the log.
    q.sync([&] { connection.setOnEvent(events->handler()); });
    connection.start();
}

struct Pair {
    std::shared_ptr<NorvaleConnection> host, client;
    std::shared_ptr<EventLog> hostEvents = std::make_shared<EventLog>();
    std::shared_ptr<EventLog> clientEvents = std::make_shared<EventLog>();
};

// Host and client halves over loopback TCP, both started and ready.
void connectFramed(SerialQueue& q, Listener& listener, Pair& p) {
    // The client can start first because the listener's backlog holds its connection until accept
    // takes it. Both ready events are taken from the logs here, so a caller's first next() returns
    // whatever follows them.
    p.client = NorvaleConnection::connect(listener.endpoint(), q);
    startInto(q, *p.client, p.clientEvents);
    p.host = NorvaleConnection::accepted(listener.accept(), q);
    startInto(q, *p.host, p.hostEvents);
    ASSERT_EQ(p.hostEvents->next().kind, Kind::ready);
    ASSERT_EQ(p.clientEvents->next().kind, Kind::ready);
}

// Host and client halves over WebSocket: the test plays the gateway that reads the upgrade head,
// then hands the socket and the bytes after the head to the host half.
void connectWebSocket(SerialQueue& q, Listener& listener, Pair& p, Bytes extraAfterHead = {}) {
    p.client = NorvaleConnection::connectWebSocket("127.0.0.1", listener.endpoint().port(), "/ws",
                                                   std::string("http://127.0.0.1"), q);
    startInto(q, *p.client, p.clientEvents);
    tcp::socket s = listener.accept();
    auto parsed = HTTPHead::parse(readHead(s));
    ASSERT_TRUE(parsed);
    EXPECT_EQ((*parsed)["Host"], "127.0.0.1:" + std::to_string(listener.endpoint().port()));
    // The answer depends on the key in the client's head, so it can be built only after that head
    // is read. The host half sends it, and the client reports ready only once it has arrived.
    auto answer = WebSocket::switchingProtocolsResponse(*(*parsed)["Sec-WebSocket-Key"]);
    p.host = NorvaleConnection::adoptingWebSocket(std::move(s), std::move(extraAfterHead), q, answer);
    startInto(q, *p.host, p.hostEvents);
    ASSERT_EQ(p.hostEvents->next().kind, Kind::ready);
    ASSERT_EQ(p.clientEvents->next().kind, Kind::ready);
}

// Plain hello both ways, keys, then sealed JSON, video and audio both ways.
void exchange(SerialQueue& q, Pair& p) {
    p.client->sendPlain(toBytes("client hello"));
    auto e = p.hostEvents->next();
    ASSERT_EQ(e.kind, Kind::plain);
    EXPECT_EQ(toString(e.bytes), "client hello");
    p.host->sendPlain(toBytes("server hello"));
    e = p.clientEvents->next();
    ASSERT_EQ(e.kind, Kind::plain);
    EXPECT_EQ(toString(e.bytes), "server hello");

    // The arguments change places between the ends because one end's sending key is the other's
    // receiving key; in the same order on both sides no record would open. Both ends are keyed
    // before the first sealed record leaves, so the host does not meet one it has no key for.
    p.host->setKeys(key(1), key(2));
    p.client->setKeys(key(2), key(1));
    p.client->sendJSON(toBytes(R"({"t":"auth"})"));
    e = p.hostEvents->next();
    ASSERT_EQ(e.kind, Kind::json);
    EXPECT_EQ(toString(e.bytes), R"({"t":"auth"})");

    VideoHeader vh{};
    vh.seq = 7;
    vh.width = 640;
    vh.height = 480;
    // This is more than a 16-bit length can count (65535), so a single WebSocket frame of this
    // size needs the 64-bit length field.
    Bytes jpeg(200000, 0xAB);
    std::promise<bool> sent;
    // The callback holds the promise by reference. The get() further down waits for it, so the
    // promise outlives the call.
    p.host->sendVideo(vh, jpeg, [&](bool ok) { sent.set_value(ok); });
    e = p.clientEvents->next();
    ASSERT_EQ(e.kind, Kind::video);
    EXPECT_EQ(e.videoHeader, vh);
    EXPECT_EQ(e.bytes, jpeg);
    EXPECT_TRUE(sent.get_future().get());

    AudioHeader ah{};
    ah.seq = 3;
    ah.frames = 960;
    Bytes pcm(3840, 0x11);
    p.host->sendAudio(ah, pcm);
    e = p.clientEvents->next();
    ASSERT_EQ(e.kind, Kind::audio);
    EXPECT_EQ(e.audioHeader, ah);
    EXPECT_EQ(e.bytes, pcm);
    // Connection state is read on the queue, which is also where it changes. Zero shows that
    // everything counted in while sending was counted out again.
    EXPECT_EQ(q.sync([&] { return p.host->queuedBytes(); }), 0u);
    EXPECT_TRUE(q.sync([&] { return p.host->isEncrypted(); }));
}

class ConnectionTest : public ::testing::Test {
protected:
    // Must stay above the listener, whose acceptor uses the queue's context: the queue is built
    // first and destroyed last. Each test gets its own fixture, so no port or pending work carries
    // over to the next.
    SerialQueue queue{"app.norvale.host"};
    Listener listener{queue};
};

}  // namespace

TEST_F(ConnectionTest, FramedPlainAndSealedBothWays) {
    Pair p;
    connectFramed(queue, listener, p);
    exchange(queue, p);
    // Orderly end: the host closes with flush, the client sees the end of stream without error.
    p.host->sendJSON(toBytes(R"({"t":"bye"})"));
    // The flag asks for queued data to be written before the end, so the bye sent just above has
    // to reach the client ahead of closed.
    p.host->close(true);
    auto e = p.clientEvents->next();
    ASSERT_EQ(e.kind, Kind::json);
    EXPECT_EQ(toString(e.bytes), R"({"t":"bye"})");
    e = p.clientEvents->next();
    EXPECT_EQ(e.kind, Kind::closed);
    // The streamed text is evaluated only when the check fails, so an empty error is never
    // dereferenced here.
    EXPECT_FALSE(e.error) << e.error->description();
    e = p.hostEvents->next();
    EXPECT_EQ(e.kind, Kind::closed);
    EXPECT_FALSE(e.error);
}

TEST_F(ConnectionTest, WebSocketPlainAndSealedWithBytesAfterTheHead) {
    Pair p;
    // A frame the browser sent right behind its upgrade head reaches the host right after ready.
    auto early = WebSocket::encodeFrame(WebSocket::Opcode::binary, view("early"), true, WebSocket::makeMask());
    // The client half never sent this frame. It is handed over as surplus bytes, as if the
    // gateway's read had gone past the head, and it is masked because WebSocket requires that of
    // frames from a client.
    connectWebSocket(queue, listener, p, early);
    auto e = p.hostEvents->next();
    ASSERT_EQ(e.kind, Kind::plain);
    EXPECT_EQ(toString(e.bytes), "early");
    exchange(queue, p);
    p.client->close(true);
    EXPECT_EQ(p.hostEvents->next().kind, Kind::closed);
    e = p.clientEvents->next();
    EXPECT_EQ(e.kind, Kind::closed);
    EXPECT_FALSE(e.error) << e.error->description();
}

TEST_F(ConnectionTest, SendsBeforeKeysAndAfterCloseFail) {
    Pair p;
    connectFramed(queue, listener, p);
    std::promise<bool> early;
    // Without keys the send reports false through its callback; it is neither sent in the clear
    // nor kept until keys come.
    p.host->sendVideo(VideoHeader{}, Bytes(10), [&](bool ok) { early.set_value(ok); });
    EXPECT_FALSE(early.get_future().get());
    p.host->close(false);
    EXPECT_EQ(p.hostEvents->next().kind, Kind::closed);
    std::promise<bool> late;
    // Keys are set after the close so that missing keys cannot be what makes the next send fail.
    p.host->setKeys(key(1), key(2));
    p.host->sendVideo(VideoHeader{}, Bytes(10), [&](bool ok) { late.set_value(ok); });
    EXPECT_FALSE(late.get_future().get());
    EXPECT_EQ(p.clientEvents->next().kind, Kind::closed);
    EXPECT_EQ(p.hostEvents->count(), 0u);  // closed came once and last
}

TEST_F(ConnectionTest, SecondSetKeysIsRefused) {
    Pair p;
    connectFramed(queue, listener, p);
    p.host->setKeys(key(1), key(2));
    p.host->setKeys(key(9), key(9));  // would restart the nonce counters
    p.client->setKeys(key(2), key(1));
    // The client uses the first pair, so these records open at the host only if that pair is still
    // in force after the second call.
    p.client->sendJSON(toBytes("{}"));
    p.client->sendJSON(toBytes("{}"));
    EXPECT_EQ(p.hostEvents->next().kind, Kind::json);
    EXPECT_EQ(p.hostEvents->next().kind, Kind::json);
}

TEST_F(ConnectionTest, RecordTooLongForAFrameIsRefusedWithoutSpendingANonce) {
    Pair p;
    connectFramed(queue, listener, p);
    p.host->setKeys(key(1), key(2));
    p.client->setKeys(key(2), key(1));
    std::promise<bool> refused;
    // The picture alone fills the largest frame allowed, so with its header and seal the record
    // cannot fit.
    p.host->sendVideo(VideoHeader{}, Bytes(Norvale::maxFrameLength, 0), [&](bool ok) { refused.set_value(ok); });
    EXPECT_FALSE(refused.get_future().get());
    // The next record opens at the peer: the refused one did not take its nonce.
    p.host->sendJSON(toBytes(R"({"t":"bye"})"));
    auto e = p.clientEvents->next();
    ASSERT_EQ(e.kind, Kind::json) << (e.error ? e.error->description() : "");
    EXPECT_EQ(toString(e.bytes), R"({"t":"bye"})");
}

TEST_F(ConnectionTest, FramedFailures) {
    struct Case {
        const char* name;
        Bytes bytes;
        NorvaleError expected;
    };
    // Only the four length bytes are sent in the first two cases. The host has to refuse on the
    // announced length, since a body never comes; 16777217 is one more than 16 MiB.
    Bytes tooLong;
    be::put32(tooLong, uint32_t(16777217));
    Bytes zero;
    be::put32(zero, 0);
    // Sealed correctly, but with a key the host does not have: the framing passes and only the
    // opening fails.
    RecordCipher wrong(key(7));
    Bytes badSeal = Framing::encode(wrong.seal(Record::jsonPlaintext(view("{}"))));
    for (auto& c : std::vector<Case>{{"length above 16 MiB", tooLong, NorvaleError::badFrameLength(16777217)},
                                     {"length 0", zero, NorvaleError::badFrameLength(0)},
                                     {"record that does not open", badSeal, NorvaleError::decryptFailed()}}) {
        SCOPED_TRACE(c.name);
        RawPeer peer(listener.endpoint());
        auto events = std::make_shared<EventLog>();
        auto host = NorvaleConnection::accepted(listener.accept(), queue);
        // Keys may be set before start. Doing so here means that the peer's record cannot arrive
        // while the host would still take it for a plain message.
        host->setKeys(key(1), key(2));
        startInto(queue, *host, events);
        ASSERT_EQ(events->next().kind, Kind::ready);
        peer.send(c.bytes);
        auto e = events->next();
        ASSERT_EQ(e.kind, Kind::closed);
        ASSERT_TRUE(e.error && e.error->norvale()) << (e.error ? e.error->description() : "none");
        EXPECT_EQ(*e.error->norvale(), c.expected);
    }
}

TEST_F(ConnectionTest, ExactlySixteenMiBFrameIsAccepted) {
    RawPeer peer(listener.endpoint());
    auto events = std::make_shared<EventLog>();
    auto host = NorvaleConnection::accepted(listener.accept(), queue);
    startInto(queue, *host, events);
    ASSERT_EQ(events->next().kind, Kind::ready);
    // A blocking write of this size finishes only as the host reads. On a thread of its own it
    // leaves the test thread free to wait for the event with a time limit.
    std::thread writer([&] { peer.send(Framing::encode(Bytes(16777216, 0x5A))); });
    auto e = events->next(120s);
    writer.join();
    ASSERT_EQ(e.kind, Kind::plain);
    // The limit counts the payload alone: 16777216 bytes pass although the 4-byte length in front
    // makes the frame longer on the wire.
    EXPECT_EQ(e.bytes.size(), 16777216u);
}

TEST_F(ConnectionTest, WebSocketCloseCodesAreAnswered) {
    struct Case { uint16_t peerCode; uint16_t answered; };
    // WebSocket reserves 1005 and 1006 for local use and forbids them in a close frame, so they
    // are answered with 1000. The other two may be sent and come back unchanged.
    for (auto c : {Case{4000, 4000}, Case{1005, 1000}, Case{1006, 1000}, Case{1001, 1001}}) {
        SCOPED_TRACE(c.peerCode);
        RawPeer peer(listener.endpoint());
        auto events = std::make_shared<EventLog>();
        auto host = NorvaleConnection::adoptingWebSocket(listener.accept(), {}, queue);
        startInto(queue, *host, events);
        ASSERT_EQ(events->next().kind, Kind::ready);
        Bytes payload;
        be::put16(payload, c.peerCode);
        peer.send(WebSocket::encodeFrame(WebSocket::Opcode::close, payload, true, WebSocket::makeMask()));
        Bytes answer = peer.readExactly(4);  // unmasked close frame with a 2-byte code
        // 0x88 is the final-fragment bit 0x80 plus the close opcode 8. A mask would set the top
        // bit of the second byte, so a plain 2 there shows both the length and that the frame is
        // unmasked.
        EXPECT_EQ(answer[0], 0x88);
        EXPECT_EQ(answer[1], 2);
        EXPECT_EQ(be::read16(answer.data() + 2), c.answered);
        // The close frames have crossed by now, so when the peer ends its stream the host must
        // report closed without an error.
        peer.socket.shutdown(tcp::socket::shutdown_send);
        auto e = events->next();
        EXPECT_EQ(e.kind, Kind::closed);
        EXPECT_FALSE(e.error);
    }
}

TEST_F(ConnectionTest, WebSocketProtocolFailureSendsCloseAndCarriesTheError) {
    RawPeer peer(listener.endpoint());
    auto events = std::make_shared<EventLog>();
    auto host = NorvaleConnection::adoptingWebSocket(listener.accept(), {}, queue);
    startInto(queue, *host, events);
    ASSERT_EQ(events->next().kind, Kind::ready);
    // An empty binary message is no frame of ours.
    peer.send(WebSocket::encodeFrame(WebSocket::Opcode::binary, {}, true, WebSocket::makeMask()));
    // This returns only when the host's stream has ended, so the host must finish its side by
    // itself, before the peer shuts down.
    Bytes rest = peer.readToEnd();
    peer.socket.shutdown(tcp::socket::shutdown_send);
    // Two header bytes and the two-byte code come first, which is why the reason text is read from
    // offset 4.
    ASSERT_GE(rest.size(), 4u);
    EXPECT_EQ(rest[0], 0x88);
    // 1002 is WebSocket's code for a protocol error. The peer gets it in the close frame, and the
    // local handler must find the same code in its error.
    EXPECT_EQ(be::read16(rest.data() + 2), 1002);
    EXPECT_EQ(toString(ByteView(rest).subspan(4)), "bad frame length 0");
    auto e = events->next();
    ASSERT_EQ(e.kind, Kind::closed);
    ASSERT_TRUE(e.error && e.error->webSocket());
    EXPECT_EQ(e.error->webSocket()->closeCode(), 1002);
}

TEST_F(ConnectionTest, PingFloodFromAPeerThatDoesNotReadIsCutOff) {
    RawPeer peer(listener.endpoint());
    // A small receive buffer fills soon, so the host's answers to the pings pile up on its own
    // side instead of disappearing into the peer's kernel.
    int small = 4096;
    ::setsockopt(peer.socket.native_handle(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    auto events = std::make_shared<EventLog>();
    auto host = NorvaleConnection::adoptingWebSocket(listener.accept(), {}, queue);
    startInto(queue, *host, events);
    ASSERT_EQ(events->next().kind, Kind::ready);
    // 125 bytes is the most a control frame may carry, and a pong repeats its ping's payload. The
    // loop below sends up to 100 bursts of 200 pings, which would call for 20000 pongs, or 2.5 MB
    // of payload.
    Bytes ping = WebSocket::encodeFrame(WebSocket::Opcode::ping, Bytes(125, 1), true, WebSocket::makeMask());
    Bytes burst;
    for (int i = 0; i < 200; ++i) append(burst, ping);
    std::error_code ec;
    // The error is collected, not thrown: the host is expected to cut the connection during the
    // flood, and the first failed write then ends the loop.
    for (int i = 0; i < 100 && !ec; ++i) asio::write(peer.socket, asio::buffer(burst), ec);
    auto e = events->next(Kind::closed, 60s);
    ASSERT_EQ(e.kind, Kind::closed);
    ASSERT_TRUE(e.error && e.error->norvale());
    EXPECT_EQ(e.error->norvale()->kind(), NorvaleError::Kind::protocolViolation);
}

TEST_F(ConnectionTest, QueuedBytesAndSentMarksFollowABackloggedReader) {
    RawPeer peer(listener.endpoint());
    auto events = std::make_shared<EventLog>();
    auto host = NorvaleConnection::accepted(listener.accept(), queue);
    startInto(queue, *host, events);
    ASSERT_EQ(events->next().kind, Kind::ready);
    host->setKeys(key(1), key(2));
    // Atomic because the callbacks count on the queue while the test thread reads.
    std::atomic<int> completions{0};
    Bytes jpeg(200000, 0x42);
    for (int i = 0; i < 40; ++i) host->sendVideo(VideoHeader{}, jpeg, [&](bool) { ++completions; });
    // The peer reads nothing yet, so most of the 8 MB wait in our queue, not in the kernel.
    EXPECT_TRUE(test::waitUntil([&] { return queue.sync([&] { return host->queuedBytes(); }) > 4000000; }));
    // A mark behind them leaves only once they have.
    std::atomic<int> marks{0};
    host->whenSent([&](bool sent) {
        EXPECT_TRUE(sent);
        EXPECT_EQ(completions, 40);
        ++marks;
    });
    // sync runs behind the work queued so far, whenSent included. Zero therefore means that the
    // mark is waiting its turn, not that the host has yet to see it.
    EXPECT_EQ(queue.sync([&] { return marks.load(); }), 0);
    // Each frame is 37 bytes longer than its picture (1 + 16 + 16 + 4), so the reader takes 40 ×
    // 200037 = 8001480 bytes. A smaller count could leave the last frames unsent and the mark
    // waiting.
    std::thread reader([&] { peer.readExactly(40 * (200000 + 1 + 16 + 16 + 4)); });
    reader.join();
    EXPECT_TRUE(test::waitUntil([&] { return completions == 40 && marks == 1; }));
    EXPECT_EQ(queue.sync([&] { return host->queuedBytes(); }), 0u);
    host->close(false);
    // After the close a mark is answered with false and not dropped, so whoever waits on one is
    // released.
    host->whenSent([&](bool sent) {
        EXPECT_FALSE(sent);
        ++marks;
    });
    EXPECT_TRUE(test::waitUntil([&] { return marks == 2; }));
}

TEST_F(ConnectionTest, AdoptedSocketThatFailedBeforeStartNeverBecomesReady) {
    tcp::socket accepted(queue.context());
    {
        RawPeer peer(listener.endpoint());
        accepted = listener.accept();
        peer.socket.set_option(asio::socket_base::linger(true, 0));  // close with a reset
        peer.socket.close();
    }
    // Waits until the reset has reached this socket, peeking so that nothing is taken and nothing
    // blocks. EAGAIN means that nothing has happened yet; any other result of zero or less is the
    // end or an error. Without this wait, start could run first and find a socket that still looks
    // healthy.
    ASSERT_TRUE(test::waitUntil([&] {
        char c;
        return ::recv(accepted.native_handle(), &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0 && errno != EAGAIN;
    }));
    auto events = std::make_shared<EventLog>();
    auto host = NorvaleConnection::adoptingWebSocket(std::move(accepted), {}, queue);
    startInto(queue, *host, events);
    host->start();  // a second start changes nothing
    // closed has to be the first event: a ready before it would tell the owner that the socket
    // works.
    auto e = events->next();
    EXPECT_EQ(e.kind, Kind::closed);
    EXPECT_TRUE(e.error);
}

TEST_F(ConnectionTest, WebSocketClientRefusesABadUpgradeAnswer) {
    auto events = std::make_shared<EventLog>();
    auto client = NorvaleConnection::connectWebSocket("127.0.0.1", listener.endpoint().port(), "/ws", std::nullopt,
                                                      queue);
    startInto(queue, *client, events);
    tcp::socket s = listener.accept();
    // The head is complete and well formed, so only its status can be the reason for the refusal.
    // Any status but 101 means that the upgrade did not happen, and no ready may come before
    // closed.
    asio::write(s, asio::buffer(std::string("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")));
    auto e = events->next();
    ASSERT_EQ(e.kind, Kind::closed);
    ASSERT_TRUE(e.error && e.error->norvale());
    EXPECT_EQ(*e.error->norvale(), NorvaleError::protocolViolation("HTTP 403"));
}

TEST_F(ConnectionTest, SendsWhileConnectingWaitForTheSocket) {
    for (bool webSocket : {false, true}) {
        SCOPED_TRACE(webSocket ? "WebSocket" : "framed");
        auto events = std::make_shared<EventLog>();
        auto client = webSocket ? NorvaleConnection::connectWebSocket("127.0.0.1", listener.endpoint().port(), "/ws",
                                                                      std::nullopt, queue)
                                : NorvaleConnection::connect(listener.endpoint(), queue);
        client->start();
        // The client has no handler and nothing waits for its ready, so this send can come before
        // the connection stands. The message has to be kept and must be the first thing the host
        // receives.
        client->sendPlain(toBytes("sent while connecting"));
        tcp::socket s = listener.accept();
        std::shared_ptr<NorvaleConnection> host;
        if (webSocket) {
            auto answer = WebSocket::switchingProtocolsResponse(*(*HTTPHead::parse(readHead(s)))["Sec-WebSocket-Key"]);
            host = NorvaleConnection::adoptingWebSocket(std::move(s), {}, queue, answer);
        } else {
            host = NorvaleConnection::accepted(std::move(s), queue);
        }
        startInto(queue, *host, events);
        ASSERT_EQ(events->next().kind, Kind::ready);
        auto e = events->next();
        ASSERT_EQ(e.kind, Kind::plain);
        EXPECT_EQ(toString(e.bytes), "sent while connecting");
        host->close(false);
        client->close(false);
    }
}

// The receiver holds the reading at each "hold": what was read with it waits, and is delivered in
// order once the reading resumes.
TEST_F(ConnectionTest, HeldReadingDeliversNothingMoreUntilItResumes) {
    const std::vector<std::string> sent{"1", "hold", "2", "3", "hold", "4"};
    for (bool webSocket : {false, true}) {
        SCOPED_TRACE(webSocket ? "WebSocket" : "framed");
        RawPeer peer(listener.endpoint());
        auto host = webSocket ? NorvaleConnection::adoptingWebSocket(listener.accept(), {}, queue)
                              : NorvaleConnection::accepted(listener.accept(), queue);
        auto events = std::make_shared<EventLog>();
        queue.sync([&] {
            // The handler holds the connection weakly. The connection owns the handler, so a
            // shared pointer in it would close a circle and neither would be freed.
            host->setOnEvent([log = events->handler(), weak = std::weak_ptr(host)](NorvaleConnection::Event e) {
                // Worked out before the event is moved into the log, because its bytes may be gone
                // afterwards.
                const bool hold = e.kind == Kind::plain && toString(e.bytes) == "hold";
                log(std::move(e));
                // The hold is placed from inside the handler, while the rest of the same read is
                // still waiting, so it has to take effect between two messages and not just before
                // the next read.
                if (auto connection = weak.lock(); connection && hold) connection->holdReading();
            });
        });
        host->start();
        ASSERT_EQ(events->next().kind, Kind::ready);
        // One write: the host reads it whole, and without the hold would deliver it all at once.
        Bytes batch;
        for (const auto& text : sent)
            append(batch, webSocket ? WebSocket::encodeFrame(WebSocket::Opcode::binary, view(text), true,
                                                             WebSocket::makeMask())
                                    : Framing::encode(view(text)));
        peer.send(batch);
        auto delivered = [&](size_t count) {
            std::vector<std::string> texts;
            for (size_t i = 0; i < count; ++i) texts.push_back(toString(events->next(Kind::plain).bytes));
            // Whatever else the host queue was going to deliver meanwhile would be there now.
            queue.sync([] {});
            EXPECT_EQ(events->count(), 0u);
            return texts;
        };
        // Each stretch ends with its "hold", so the six messages come out as 2, 3 and 1. The
        // second hold shows that it also works while held messages are being delivered.
        EXPECT_EQ(delivered(2), (std::vector<std::string>{"1", "hold"}));
        host->resumeReading();
        EXPECT_EQ(delivered(3), (std::vector<std::string>{"2", "3", "hold"}));
        host->resumeReading();
        EXPECT_EQ(delivered(1), (std::vector<std::string>{"4"}));
        // Reading goes on past what was held: the peer's end is seen.
        peer.socket.shutdown(tcp::socket::shutdown_send);
        EXPECT_EQ(events->next().kind, Kind::closed);
    }
}

TEST(ConnectionHostHeader, BracketsIPv6) {
    // The brackets keep the colons of the address apart from the one before the port.
    EXPECT_EQ(NorvaleConnection::hostHeaderValue("::1", 47880), "[::1]:47880");
    // The port is written out even when it is 80, the default for http.
    EXPECT_EQ(NorvaleConnection::hostHeaderValue("mac.local", 80), "mac.local:80");
    // The zone after the percent sign names an interface of the local machine and means nothing to
    // the other end, so it is left out.
    EXPECT_EQ(NorvaleConnection::hostHeaderValue("fe80::1%eth0", 47880), "[fe80::1]:47880");
}
