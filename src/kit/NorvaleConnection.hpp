#pragma once
// One peer's connection: framed TCP for the apps, WebSocket binary messages for browsers. It reads
// whole frames, opens sealed records once keys are set and reports what arrives as events on its
// queue; it seals and sends records, counts the bytes the network has not yet taken (the senders'
// back-pressure signal) and closes in order. All state lives on the queue handed in by the creator.
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "kit/AudioHeader.hpp"
#include "kit/ClientMessage.hpp"
#include "kit/Bytes.hpp"
#include "kit/NorvaleError.hpp"
#include "kit/NorvaleJSON.hpp"
#include "kit/Norvale.hpp"
#include "kit/SharedBytes.hpp"
#include "kit/SerialQueue.hpp"
#include "kit/SessionKeys.hpp"
#include "kit/VideoHeader.hpp"
#include "kit/WebSocket.hpp"
#include "kit/WebSocketError.hpp"
#include "kit/WebSocketParser.hpp"

namespace norvale {

class RecordCipher;

// Why a connection ended: a protocol error, a WebSocket failure this side sent, or a network error.
struct ConnectionError {
    std::variant<NorvaleError, WebSocketError, std::error_code> value;

    std::string description() const;
    const NorvaleError* norvale() const { return std::get_if<NorvaleError>(&value); }
    const WebSocketError* webSocket() const { return std::get_if<WebSocketError>(&value); }
    const std::error_code* network() const { return std::get_if<std::error_code>(&value); }
};

class NorvaleConnection : public std::enable_shared_from_this<NorvaleConnection> {
public:
    struct Wire {
        enum class Kind { webSocket, framed };
        Kind kind = Kind::framed;
        WebSocket::Role role = WebSocket::Role::server;  // meaningful for webSocket only

        static Wire framed() { return {Kind::framed, WebSocket::Role::server}; }
        static Wire webSocket(WebSocket::Role role) { return {Kind::webSocket, role}; }
        bool operator==(const Wire& other) const {
            return kind == other.kind && (kind == Kind::framed || role == other.role);
        }
    };

    struct Event {
        enum class Kind { plain, json, video, audio, closed, ready };
        Kind kind = Kind::ready;
        Bytes bytes;                          // plain, json, video (JPEG), audio (PCM)
        VideoHeader videoHeader{};            // video
        AudioHeader audioHeader{};            // audio
        std::optional<ConnectionError> error;  // closed: absent for an orderly end
    };
    using EventHandler = std::function<void(Event)>;
    using Completion = std::function<void(bool)>;

    // Bytes of pongs and close frames that may wait unsent before the peer is cut off: a peer
    // that pings without reading must not grow our memory without bound.
    static constexpr size_t maxQueuedControlBytes = 64 * 1024;
    // Bytes of records that may wait unsent before the peer is cut off as one that does not read
    // what it asked for. Four of the largest record a frame can carry: the video pipeline stops
    // adding once a frame or two wait and the sound once a megabyte does, so a reading peer on a
    // slow link stays far below it, while answers it asked for (a clipboard text may fill a whole
    // record) cannot pile up without bound.
    static constexpr size_t maxQueuedDataBytes = 4 * Norvale::maxFrameLength;
    // What the kernel may hold unsent before a write waits, so queuedBytes shows the real backlog.
    static constexpr int notSentLowWater = 128 * 1024;
    static constexpr auto flushedCloseLimit = std::chrono::milliseconds(1000);
    static constexpr auto connectTimeout = std::chrono::seconds(5);

    // Host side: an accepted TCP connection from the listener (framed wire).
    static std::shared_ptr<NorvaleConnection> accepted(asio::ip::tcp::socket socket, SerialQueue& queue);
    // Host side: a connection whose WebSocket upgrade the browser gateway has read; `initialBytes`
    // arrived after the upgrade head and are parsed first. `upgradeAnswer`, when given, is the
    // gateway's 101 answer: it becomes this connection's first write so no two writes overlap.
    static std::shared_ptr<NorvaleConnection> adoptingWebSocket(asio::ip::tcp::socket socket, Bytes initialBytes,
                                                                SerialQueue& queue,
                                                                std::optional<Bytes> upgradeAnswer = std::nullopt);
    // Client side: framed TCP to an endpoint, or to a host name and port (0 becomes 47800).
    static std::shared_ptr<NorvaleConnection> connect(asio::ip::tcp::endpoint endpoint, SerialQueue& queue);
    static std::shared_ptr<NorvaleConnection> connect(std::string host, int port, SerialQueue& queue);
    // Client side over WebSocket; a port outside 1...65535 becomes 47880.
    static std::shared_ptr<NorvaleConnection> connectWebSocket(std::string host, int port, std::string path,
                                                               std::optional<std::string> origin, SerialQueue& queue);
    // The Host header value of the WebSocket client: an IPv6 address bracketed, without its zone.
    static std::string hostHeaderValue(const std::string& host, int port);

    ~NorvaleConnection();
    NorvaleConnection(const NorvaleConnection&) = delete;
    NorvaleConnection& operator=(const NorvaleConnection&) = delete;

    Wire wire() const { return wire_; }
    SerialQueue& queue() const { return *queue_; }
    // Set before start(), on the queue; cleared after `closed`.
    void setOnEvent(EventHandler handler) { onEvent_ = std::move(handler); }

    // Each runs at once on the queue, and hops onto it otherwise.
    void start();
    // Installs the record ciphers. A second call is refused: restarting the counters would reuse
    // nonces.
    void setKeys(const SymmetricKey& sendKey, const SymmetricKey& receiveKey);
    void sendPlain(Bytes bytes);
    // The completion, when given, hears once the record has left the queue for the network (true) or
    // will never go (false), as for video and sound.
    void sendJSON(Bytes json, Completion completion = nullptr);
    // A control message record, encoded by the protocol's JSON codec.
    template <typename Message> void send(const Message& message, Completion completion = nullptr) {
        sendJSON(NorvaleJSON::encode(message), std::move(completion));
    }
    void send(const ClientMessage& message) { sendJSON(message.jsonData()); }
    // The image is taken over, not copied: it is sealed where it lies, behind the header, and let
    // go of once sealed (so that an encoder lending its buffer can reuse it).
    void sendVideo(const VideoHeader& header, Bytes image, Completion completion = nullptr);
    void sendVideo(const VideoHeader& header, SharedBytes image, Completion completion = nullptr);
    void sendAudio(const AudioHeader& header, ByteView samples, Completion completion = nullptr);
    // Hears once everything sent before has left the queue for the network (true), or never will
    // (false): a sender learns that the peer is taking what it was given.
    void whenSent(Completion completion);
    // Stops taking the peer's input: no further record is delivered and nothing more is read from the
    // network, so TCP slows the peer down, until resumeReading(). Input already read waits, in
    // order. A closing connection reads on regardless, to its end.
    void holdReading();
    void resumeReading();
    void close(bool flush);
    // Ends the connection at once, dropping what is queued, and reports `reason` with `closed`: the
    // peer did something this side will not carry on with.
    void abort(NorvaleError reason);

    // Plain reads, meant for code on the queue.
    size_t queuedBytes() const { return queuedBytes_; }
    bool isEncrypted() const { return isEncrypted_; }
    bool isClosed() const { return isClosed_; }

private:
    struct Upgrade {
        std::string hostValue;
        std::string path;
        std::optional<std::string> origin;
    };
    // Data counts in queuedBytes; pongs and close frames in the control cap; the upgrade texts in neither.
    enum class Accounting { data, control, none };
    struct PendingWrite {
        Bytes bytes;
        Accounting accounting = Accounting::none;
        bool shutdownSend = false;   // the end-of-sending marker of a flushed close
        Completion completion;
    };
    void settle(const PendingWrite& write);
    enum class Origin { acceptedSocket, adopted, client };

    NorvaleConnection(asio::ip::tcp::socket socket, SerialQueue& queue, Wire wire, Origin origin);

    void onQueue(std::function<void(NorvaleConnection&)> work);
    void deliver(Event event);
    void configureSocket();

    void beginConnect();
    void connectReady();
    void readUpgradeAnswer();
    void deliverReady();

    void readMore();
    void handleRead(const std::error_code& ec, size_t n);
    void consumeFramed();
    void consumeWebSocket(ByteView bytes);
    void takeWebSocketEvents();
    void handleFrame(ByteView frame);

    void write(Bytes bytes, Completion completion);
    // Seals the parts as one record's plaintext, in order.
    void sealAndWrite(std::initializer_list<ByteView> plaintext, Completion completion);
    // Frames and queues a data payload of `length` bytes that `appendPayload(wire, completion)`
    // writes; it returns false once it has reported its own failure.
    template <typename AppendPayload>
    void writeData(size_t length, Completion completion, AppendPayload appendPayload);
    void writeControl(WebSocket::Opcode opcode, ByteView payload);
    void enqueue(PendingWrite entry);
    void pumpWrites();
    void writeFront();
    void failWebSocket(const WebSocketError& error);
    void shutdownAfterFlush();
    void cancel(std::optional<ConnectionError> error);
    void finish(std::optional<ConnectionError> error);

    std::optional<WebSocket::Mask> outgoingMask() const;

    SerialQueue* queue_;
    asio::ip::tcp::socket socket_;
    Wire wire_;
    Origin origin_;
    EventHandler onEvent_;

    size_t queuedBytes_ = 0;
    size_t queuedControlBytes_ = 0;
    bool isEncrypted_ = false;
    bool isClosed_ = false;
    bool started_ = false;
    bool readyDelivered_ = false;
    bool sentClose_ = false;
    bool draining_ = false;
    bool cancelled_ = false;
    bool shutdownQueued_ = false;
    std::optional<ConnectionError> closeError_;
    std::unique_ptr<RecordCipher> tx_;
    std::unique_ptr<RecordCipher> rx_;

    // Client forms.
    std::optional<asio::ip::tcp::endpoint> endpoint_;
    std::string clientHost_;
    std::string clientPort_;
    std::optional<Upgrade> upgrade_;
    std::string upgradeKey_;
    std::unique_ptr<asio::steady_timer> connectTimer_;

    Bytes pendingBytes_;
    std::optional<Bytes> firstWrite_;
    std::optional<WebSocketParser> parser_;

    // Reading: one buffer for both wires; the framed wire cuts frames out of `frameBuffer_`.
    Bytes readChunk_;
    Bytes frameBuffer_;
    bool reading_ = false;
    bool readingHeld_ = false;
    // WebSocket events parsed from what was read and not yet taken: the rest of a chunk while the
    // reading is held.
    std::vector<WebSocketEvent> parsedEvents_;

    std::deque<PendingWrite> writes_;
    bool writing_ = false;
    // How much of the front write has left; the rest goes in the next step.
    size_t frontWritten_ = 0;
    // The buffer of the last data write, reused by the next one: a fresh buffer per video frame
    // would fault in new pages every time.
    Bytes spareWire_;
    // Sends made before a client's socket connects wait in the queue until it does.
    bool writesOpen_ = false;
    std::shared_ptr<ScheduledWork> flushTimer_;
};

}  // namespace norvale
