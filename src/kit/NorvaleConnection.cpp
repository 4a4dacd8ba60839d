/*
 * Carries the protocol's frames over one TCP socket, either behind a length prefix or inside
 * WebSocket messages, and turns what arrives into events for a single handler. The public calls
 * hop onto the connection's serial queue, where its state is kept, so no lock is used here. A
 * connection is made by a factory, begins work in start, announces ready, and ends with one closed
 * event. Incoming bytes are cut into frames, opened with the receive cipher once keys are set, and
 * delivered; outgoing frames pass through one ordered write queue whose byte limits end a
 * connection whose peer stops reading.
 */
#include "kit/NorvaleConnection.hpp"

#include <asio/connect.hpp>
#include <asio/write.hpp>
#include <utility>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include "kit/AddressText.hpp"
#include "kit/Framing.hpp"
#include "kit/HTTPHead.hpp"
#include "kit/Log.hpp"
#include "kit/Norvale.hpp"
#include "kit/Record.hpp"
#include "kit/RecordCipher.hpp"

namespace norvale {
namespace {

const Logger logger("server");

// 262144 bytes are asked for at a time, far less than the largest frame, so one frame may need
// many reads before it is complete.
constexpr size_t readChunkSize = 256 * 1024;
// Limits both a single read and the text gathered while waiting for the upgrade answer. The size
// is tested after a read has been added, so the buffer can reach 16384 + 16384 = 32768 bytes
// before the attempt is given up.
constexpr size_t maxUpgradeHead = 16384;
// Larger buffers (rare giant frames) are not kept for reuse.
constexpr size_t maxSpareWireCapacity = 4 << 20;

}  // namespace

// Tries the two protocol error kinds first; std::get would throw if a further alternative were
// added to the variant without a branch of its own here.
std::string ConnectionError::description() const {
    if (auto* e = norvale()) return e->what();
    if (auto* e = webSocket()) return e->what();
    return std::get<std::error_code>(value).message();
}

// MARK: - Making

NorvaleConnection::NorvaleConnection(asio::ip::tcp::socket socket, SerialQueue& queue, Wire wire, Origin origin)
    : queue_(&queue), socket_(std::move(socket)), wire_(wire), origin_(origin) {}

// The timer's callback holds only a weak pointer, so cancelling just ends a pointless wait. The
// connect timer needs no line here, because destroying an asio timer cancels it.
NorvaleConnection::~NorvaleConnection() {
    if (flushTimer_) flushTimer_->cancel();
}

// Like the other factories, this hands the new object to a shared_ptr at once: onQueue calls
// shared_from_this, and the socket callbacks take weak pointers, and neither works without an
// owner. No I/O begins until start.
std::shared_ptr<NorvaleConnection> NorvaleConnection::accepted(asio::ip::tcp::socket socket, SerialQueue& queue) {
    return std::shared_ptr<NorvaleConnection>(
        new NorvaleConnection(std::move(socket), queue, Wire::framed(), Origin::acceptedSocket));
}

std::shared_ptr<NorvaleConnection> NorvaleConnection::adoptingWebSocket(asio::ip::tcp::socket socket,
                                                                        Bytes initialBytes, SerialQueue& queue,
                                                                        std::optional<Bytes> upgradeAnswer) {
    auto c = std::shared_ptr<NorvaleConnection>(new NorvaleConnection(
        std::move(socket), queue, Wire::webSocket(WebSocket::Role::server), Origin::adopted));
    // Bytes the peer sent behind its upgrade request were already read from the socket by the
    // caller. They are kept until deliverReady gives them to the parser ahead of anything read
    // later.
    c->pendingBytes_ = std::move(initialBytes);
    // When present, the answer is raw HTTP text, so start queues it directly instead of sending it
    // through writeData, which would wrap it in a WebSocket frame.
    c->firstWrite_ = std::move(upgradeAnswer);
    return c;
}

std::shared_ptr<NorvaleConnection> NorvaleConnection::connect(asio::ip::tcp::endpoint endpoint, SerialQueue& queue) {
    auto c = std::shared_ptr<NorvaleConnection>(
        new NorvaleConnection(asio::ip::tcp::socket(queue.context()), queue, Wire::framed(), Origin::client));
    c->endpoint_ = endpoint;
    return c;
}

std::shared_ptr<NorvaleConnection> NorvaleConnection::connect(std::string host, int port, SerialQueue& queue) {
    auto c = std::shared_ptr<NorvaleConnection>(
        new NorvaleConnection(asio::ip::tcp::socket(queue.context()), queue, Wire::framed(), Origin::client));
    c->clientHost_ = std::move(host);
    // A port outside 1 to 65535 falls back to the default, so both 0 and 70000 give "47800".
    c->clientPort_ = std::to_string(port >= 1 && port <= 65535 ? port : Norvale::defaultPort);
    return c;
}

std::shared_ptr<NorvaleConnection> NorvaleConnection::connectWebSocket(std::string host, int port, std::string path,
                                                                       std::optional<std::string> origin,
                                                                       SerialQueue& queue) {
    if (port < 1 || port > 65535) port = Norvale::defaultWebPort;
    auto c = std::shared_ptr<NorvaleConnection>(new NorvaleConnection(
        asio::ip::tcp::socket(queue.context()), queue, Wire::webSocket(WebSocket::Role::client), Origin::client));
    // Built before host is moved from on the next line; swapping the two would put an empty name
    // in the Host header.
    c->upgrade_ = Upgrade{hostHeaderValue(host, port), std::move(path), std::move(origin)};
    c->clientHost_ = std::move(host);
    c->clientPort_ = std::to_string(port);
    return c;
}

// The port must already be within 1 to 65535, because the cast wraps: 70000 would become 4464.
// connectWebSocket replaces such a port before calling.
std::string NorvaleConnection::hostHeaderValue(const std::string& host, int port) {
    return addresstext::withPort(host, uint16_t(port));
}

// MARK: - Queue and events

void NorvaleConnection::onQueue(std::function<void(NorvaleConnection&)> work) {
    // Work asked for from the queue itself, such as a call made inside an event handler, runs
    // before this returns, so its effects apply to the very next frame. From elsewhere it is
    // posted, and the captured shared pointer keeps the connection alive until it has run.
    if (queue_->isCurrent()) {
        work(*this);
        return;
    }
    queue_->post([self = shared_from_this(), work = std::move(work)] { work(*self); });
}

void NorvaleConnection::deliver(Event event) {
    // A local copy: the handler may clear or replace itself while it runs.
    EventHandler handler = onEvent_;
    if (handler) handler(std::move(event));
}

// The options are best effort: a failure to set one is ignored and the connection goes on without
// it. The idle value is in seconds, so probing of a silent peer begins after 10 seconds instead of
// the system's much longer default.
void NorvaleConnection::configureSocket() {
    std::error_code ec;
    socket_.set_option(asio::ip::tcp::no_delay(true), ec);
    socket_.set_option(asio::socket_base::keep_alive(true), ec);
    int fd = socket_.native_handle();
    int idle = 10;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    // Without this the kernel's send buffer (often megabytes) would swallow a slow device's backlog
    // and the video pipeline would never see back-pressure.
    int lowat = notSentLowWater;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &lowat, sizeof lowat);
}

// MARK: - Start and ready

void NorvaleConnection::start() {
    onQueue([](NorvaleConnection& c) {
        // A second start is ignored; it would otherwise connect again or queue the first write
        // twice.
        if (c.started_) return;
        c.started_ = true;
        c.readChunk_.resize(readChunkSize);
        switch (c.origin_) {
            case Origin::client:
                c.beginConnect();
                break;
            case Origin::acceptedSocket:
            case Origin::adopted: {
                // An accepted or adopted socket may have failed between its acceptance and this
                // call. A socket that is already closed ends without an error, while a pending
                // socket error or a missing peer address is reported in the closed event, and
                // ready is not delivered in either case.
                if (!c.socket_.is_open()) {
                    c.finish(std::nullopt);
                    return;
                }
                int soError = 0;
                socklen_t len = sizeof soError;
                ::getsockopt(c.socket_.native_handle(), SOL_SOCKET, SO_ERROR, &soError, &len);
                std::error_code peerError;
                c.socket_.remote_endpoint(peerError);
                if (soError != 0 || peerError) {
                    std::error_code ec = soError ? std::error_code(soError, std::system_category()) : peerError;
                    c.finish(ConnectionError{ec});
                    return;
                }
                c.configureSocket();
                c.writesOpen_ = true;
                // Queued before ready is delivered, so whatever the ready handler sends follows
                // the upgrade answer on the wire.
                if (c.firstWrite_) {
                    c.enqueue(PendingWrite{std::move(*c.firstWrite_), Accounting::none, false, nullptr});
                    c.firstWrite_.reset();
                }
                c.deliverReady();
                break;
            }
        }
    });
}

void NorvaleConnection::beginConnect() {
    std::weak_ptr<NorvaleConnection> weak = weak_from_this();
    // One limit spans both the name lookup and the TCP connect. connectReady stops it, and the
    // callback's own checks cover a timer that had already fired when it was cancelled.
    connectTimer_ = std::make_unique<asio::steady_timer>(queue_->context(), connectTimeout);
    connectTimer_->async_wait([weak](const std::error_code& ec) {
        auto self = weak.lock();
        if (ec || !self || self->isClosed_ || self->readyDelivered_) return;
        self->cancel(ConnectionError{std::make_error_code(std::errc::timed_out)});
    });
    auto onConnected = [weak](const std::error_code& ec) {
        auto self = weak.lock();
        if (!self || self->isClosed_) return;
        if (ec) {
            self->finish(ConnectionError{ec});
            return;
        }
        self->configureSocket();
        self->connectReady();
    };
    if (endpoint_) {
        socket_.async_connect(*endpoint_, onConnected);
        return;
    }
    // The callback captures the resolver to keep it alive, since destroying it would cancel the
    // lookup.
    auto resolver = std::make_shared<asio::ip::tcp::resolver>(queue_->context());
    resolver->async_resolve(clientHost_, clientPort_,
                            [weak, resolver, onConnected](const std::error_code& ec,
                                                          asio::ip::tcp::resolver::results_type results) {
                                auto self = weak.lock();
                                if (!self || self->isClosed_) return;
                                if (ec) {
                                    self->finish(ConnectionError{ec});
                                    return;
                                }
                                asio::async_connect(self->socket_, results,
                                                    [onConnected](const std::error_code& e, const auto&) {
                                                        onConnected(e);
                                                    });
                            });
}

void NorvaleConnection::connectReady() {
    if (connectTimer_) connectTimer_->cancel();
    // From here the queue may reach the socket. Frames sent while connecting have been waiting in
    // writes_, because pumpWrites leaves them there until this flag is set or the connection ends.
    writesOpen_ = true;
    if (!upgrade_) {
        pumpWrites();
        deliverReady();
        return;
    }
    // The key is kept in a member because the answer is checked against it in readUpgradeAnswer.
    upgradeKey_ = WebSocket::makeKey();
    std::optional<std::string_view> origin;
    if (upgrade_->origin) origin = *upgrade_->origin;
    // The upgrade request goes ahead of anything sent while connecting; the host side hands bytes
    // that follow the request's head to the connection it adopts.
    writes_.push_front(PendingWrite{WebSocket::clientRequest(upgrade_->hostValue, upgrade_->path, upgradeKey_, origin),
                                    Accounting::none, false, nullptr});
    pumpWrites();
    readUpgradeAnswer();
}

// Reads until the end of the HTTP head shows up, calling itself again after each partial read and
// gathering the text in frameBuffer_, which a WebSocket connection does not use for frames.
// Success leads to deliverReady; a refusal, an early end of stream or an oversized head closes the
// connection before ready.
void NorvaleConnection::readUpgradeAnswer() {
    std::weak_ptr<NorvaleConnection> weak = weak_from_this();
    readChunk_.resize(maxUpgradeHead);
    socket_.async_read_some(asio::buffer(readChunk_), [weak](const std::error_code& ec, size_t n) {
        auto self = weak.lock();
        if (!self || self->isClosed_) return;
        Bytes& buffer = self->frameBuffer_;
        buffer.insert(buffer.end(), self->readChunk_.begin(), self->readChunk_.begin() + long(n));
        if (auto end = HTTPHead::endOfHead(buffer)) {
            auto head = HTTPHead::parse(ByteView(buffer).first(*end));
            if (head && WebSocket::isValidUpgradeResponse(*head, self->upgradeKey_)) {
                // The host may send frames right behind its answer, and they can arrive in the
                // same read. They are saved for the parser, the gathered head is dropped, and the
                // read buffer returns to its normal size.
                self->pendingBytes_.assign(buffer.begin() + long(*end), buffer.end());
                buffer.clear();
                self->readChunk_.resize(readChunkSize);
                self->deliverReady();
            } else {
                // The error names the status the host gave, as in "HTTP 403", or "HTTP ?" when the
                // head could not be parsed.
                std::string status = head && head->parts.size() >= 2 ? head->parts[1] : "?";
                self->cancel(ConnectionError{NorvaleError::protocolViolation("HTTP " + status)});
            }
            return;
        }
        if (ec && ec != asio::error::eof) {
            self->finish(ConnectionError{ec});
        } else if (ec == asio::error::eof || buffer.size() > maxUpgradeHead) {
            self->cancel(ConnectionError{NorvaleError::protocolViolation("no WebSocket upgrade")});
        } else {
            self->readUpgradeAnswer();
        }
    });
}

// Ready comes once and ahead of any received frame, because reading starts only at the end of this
// method. The handler may close the connection while it runs, hence the second test of isClosed_.
// If it holds reading instead, the saved bytes are still parsed, but their events wait in
// parsedEvents_.
void NorvaleConnection::deliverReady() {
    if (readyDelivered_ || isClosed_) return;
    readyDelivered_ = true;
    deliver(Event{Event::Kind::ready, {}, {}, {}, std::nullopt});
    if (isClosed_) return;
    if (wire_.kind == Wire::Kind::webSocket) {
        parser_.emplace(wire_.role, Norvale::maxFrameLength);
        if (!pendingBytes_.empty()) {
            Bytes bytes = std::move(pendingBytes_);
            pendingBytes_.clear();
            consumeWebSocket(bytes);
        }
    }
    readMore();
}

// MARK: - Reading

void NorvaleConnection::readMore() {
    // At most one read is outstanding, since reads share readChunk_. Callers may therefore call
    // this freely: it does nothing while a read is under way, while reading is held, or after the
    // close.
    if (isClosed_ || reading_ || readingHeld_) return;
    reading_ = true;
    std::weak_ptr<NorvaleConnection> weak = weak_from_this();
    socket_.async_read_some(asio::buffer(readChunk_), [weak](const std::error_code& ec, size_t n) {
        if (auto self = weak.lock()) self->handleRead(ec, n);
    });
}

void NorvaleConnection::handleRead(const std::error_code& ec, size_t n) {
    reading_ = false;
    if (isClosed_) return;
    // Once draining, what still arrives is read and dropped: closing a socket with unread input
    // would send a reset, and the peer could lose our last words.
    if (n > 0 && !draining_) {
        if (wire_.kind == Wire::Kind::framed) {
            // A read already under way when reading was held still ends here. Its bytes are kept,
            // and consumeFramed leaves them in the buffer until resumeReading.
            frameBuffer_.insert(frameBuffer_.end(), readChunk_.begin(), readChunk_.begin() + long(n));
            consumeFramed();
        } else {
            consumeWebSocket(ByteView(readChunk_).first(n));
        }
    }
    if (isClosed_) return;
    if (ec) {
        // End of stream after we began closing reports the stored reason, if there is one; without
        // a close under way it is an ordinary end with no error. Other read failures are passed on
        // as they are.
        if (cancelled_) finish(closeError_);
        else if (ec == asio::error::eof) finish(draining_ || shutdownQueued_ ? closeError_ : std::nullopt);
        else finish(ConnectionError{ec});
        return;
    }
    readMore();
}

// Takes every complete frame out of the buffer, then erases the used bytes in one go. With a
// buffer of 00 00 00 02 aa bb 00 00 00 05, the first frame is aa bb and offset becomes 6; the next
// length, 5, has no payload yet, so the loop stops and the last four bytes stay for the next read.
void NorvaleConnection::consumeFramed() {
    size_t offset = 0;
    while (!isClosed_ && !readingHeld_ && frameBuffer_.size() - offset >= 4) {
        uint32_t length = be::read32(frameBuffer_.data() + offset);
        // Checked as soon as the four length bytes are in, so a peer cannot make the buffer grow
        // toward a frame that would be refused anyway. There is no way to find the next frame
        // after a bad length, so the connection ends.
        if (length == 0 || length > Norvale::maxFrameLength) {
            cancel(ConnectionError{NorvaleError::badFrameLength(length)});
            return;
        }
        if (frameBuffer_.size() - offset - 4 < length) break;
        // The frame is a view into frameBuffer_, so nothing reached from the handler may change
        // that buffer. This is why resumeReading posts its work instead of consuming at once.
        handleFrame(ByteView(frameBuffer_).subspan(offset + 4, length));
        offset += 4 + size_t(length);
    }
    if (isClosed_) return;
    frameBuffer_.erase(frameBuffer_.begin(), frameBuffer_.begin() + long(offset));
}

void NorvaleConnection::consumeWebSocket(ByteView bytes) {
    std::vector<WebSocketEvent> events;
    try {
        events = parser_->push(bytes);
    } catch (const WebSocketError& e) {
        failWebSocket(e);
        return;
    } catch (const std::exception& e) {
        failWebSocket(WebSocketError(WebSocket::CloseCode::protocolError, e.what()));
        return;
    }
    // Events left over from a held spell come first, so new ones are added behind them to keep the
    // wire's order.
    if (parsedEvents_.empty()) parsedEvents_ = std::move(events);
    else parsedEvents_.insert(parsedEvents_.end(), std::make_move_iterator(events.begin()),
                              std::make_move_iterator(events.end()));
    takeWebSocketEvents();
}

// Works through parsed events until they run out, reading is held, or the connection closes or
// starts draining. Each event is moved out before it is handled, and the used ones are erased
// together at the end, so a hold in the middle resumes with the next untouched event.
void NorvaleConnection::takeWebSocketEvents() {
    size_t taken = 0;
    while (taken < parsedEvents_.size() && !readingHeld_) {
        if (isClosed_ || draining_) {
            parsedEvents_.clear();
            return;
        }
        WebSocketEvent event = std::move(parsedEvents_[taken++]);
        switch (event.kind) {
            case WebSocketEvent::Kind::message:
                // Applies the limits of the framed wire to messages: an empty one is refused just
                // as a zero length is.
                if (event.payload.empty() || event.payload.size() > Norvale::maxFrameLength) {
                    failWebSocket(WebSocketError(WebSocket::CloseCode::protocolError,
                                                 "bad frame length " + std::to_string(event.payload.size())));
                } else {
                    handleFrame(event.payload);
                }
                break;
            case WebSocketEvent::Kind::ping:
                // After our close frame no other frame may follow, so later pings go unanswered.
                if (!sentClose_) writeControl(WebSocket::Opcode::pong, event.payload);
                break;
            case WebSocketEvent::Kind::pong:
                break;
            case WebSocketEvent::Kind::close: {
                draining_ = true;
                // Echoes the peer's code where it may be sent and answers with the normal code
                // otherwise. If we had already sent a close frame, writeControl sends no second
                // one and the queued shutdown stands.
                uint16_t code = WebSocket::CloseCode::isSendable(event.code) ? event.code : WebSocket::CloseCode::normal;
                writeControl(WebSocket::Opcode::close, WebSocket::closePayload(code, ""));
                shutdownAfterFlush();
                break;
            }
        }
    }
    if (isClosed_ || draining_) parsedEvents_.clear();
    else parsedEvents_.erase(parsedEvents_.begin(), parsedEvents_.begin() + long(taken));
}

void NorvaleConnection::handleFrame(ByteView frame) {
    // Frames count as plain until setKeys has run. Calling setKeys from the handler of the last
    // plain frame runs it inline, so even a sealed frame that came in the same read is opened with
    // the new key.
    if (!rx_) {
        deliver(Event{Event::Kind::plain, Bytes(frame.begin(), frame.end()), {}, {}, std::nullopt});
        return;
    }
    Record record;
    try {
        // A record that cannot be opened or parsed ends the connection; nothing of it reaches the
        // handler.
        record = Record::parse(rx_->open(frame));
    } catch (const NorvaleError& e) {
        cancel(ConnectionError{e});
        return;
    }
    if (auto* json = std::get_if<Record::JSON>(&record.content)) {
        deliver(Event{Event::Kind::json, std::move(json->text), {}, {}, std::nullopt});
    } else if (auto* video = std::get_if<Record::Video>(&record.content)) {
        deliver(Event{Event::Kind::video, std::move(video->image), video->header, {}, std::nullopt});
    } else if (auto* audio = std::get_if<Record::Audio>(&record.content)) {
        deliver(Event{Event::Kind::audio, std::move(audio->samples), {}, audio->header, std::nullopt});
    }
}

// MARK: - Sending

void NorvaleConnection::setKeys(const SymmetricKey& sendKey, const SymmetricKey& receiveKey) {
    onQueue([sendKey, receiveKey](NorvaleConnection& c) {
        if (c.tx_ || c.rx_) {
            // Fresh ciphers would count from 0 again and reuse every nonce already spent.
            logger.error("connection keys are already set; a second set is refused");
            return;
        }
        c.tx_ = std::make_unique<RecordCipher>(sendKey);
        c.rx_ = std::make_unique<RecordCipher>(receiveKey);
        c.isEncrypted_ = true;
    });
}

// Does not use the cipher even when keys are set, so plain frames must go out before the peer has
// its receive key: from then on it tries to open each frame it gets.
void NorvaleConnection::sendPlain(Bytes bytes) {
    onQueue([bytes = std::move(bytes)](NorvaleConnection& c) mutable { c.write(std::move(bytes), nullptr); });
}

void NorvaleConnection::sendJSON(Bytes json, Completion completion) {
    onQueue([json = std::move(json), completion = std::move(completion)](NorvaleConnection& c) mutable {
        c.sealAndWrite({Record::jsonPlaintext(json)}, std::move(completion));
    });
}

void NorvaleConnection::sendVideo(const VideoHeader& header, Bytes image, Completion completion) {
    sendVideo(header, SharedBytes(std::move(image)), std::move(completion));
}

void NorvaleConnection::sendVideo(const VideoHeader& header, SharedBytes image, Completion completion) {
    onQueue([prefix = Record::videoPrefix(header), image = std::move(image),
             completion = std::move(completion)](NorvaleConnection& c) mutable {
        c.sealAndWrite({prefix, image.view()}, std::move(completion));
        // Gives up this share of the image as soon as the sealed copy exists, without waiting for
        // the closure itself to be destroyed.
        image = {};
    });
}

void NorvaleConnection::sendAudio(const AudioHeader& header, ByteView samples, Completion completion) {
    // The samples are only a view, so they are copied into the record before the work is posted;
    // the caller's memory need not outlive the call.
    Bytes plaintext = Record::audioPlaintext(header, samples);
    onQueue([plaintext = std::move(plaintext), completion = std::move(completion)](NorvaleConnection& c) mutable {
        c.sealAndWrite({plaintext}, std::move(completion));
    });
}

// Without keys the send fails at once and nothing is written. The exact sealed length, all parts
// plus the tag, is worked out first because the frame header goes ahead of the payload.
void NorvaleConnection::sealAndWrite(std::initializer_list<ByteView> plaintext, Completion completion) {
    if (!tx_) {
        if (completion) completion(false);
        return;
    }
    size_t length = 0;
    for (ByteView part : plaintext) length += part.size();
    writeData(length + RecordCipher::tagLength, std::move(completion),
              [&](Bytes& wire, const Completion& done) {
                  try {
                      tx_->seal(plaintext, wire);
                      return true;
                  } catch (const NorvaleError& e) {
                      // The completion was moved into writeData, so it comes back as a parameter.
                      // It is told of the failure here because this entry never joins the queue,
                      // where pumpWrites would have failed it.
                      if (done) done(false);
                      cancel(ConnectionError{e});
                      return false;
                  }
              });
}

// RFC 6455 requires a client to mask its frames and a server not to. Each call makes a new mask
// for a client.
std::optional<WebSocket::Mask> NorvaleConnection::outgoingMask() const {
    if (wire_.kind == Wire::Kind::webSocket && wire_.role == WebSocket::Role::client) return WebSocket::makeMask();
    return std::nullopt;
}

void NorvaleConnection::write(Bytes bytes, Completion completion) {
    writeData(bytes.size(), std::move(completion), [&](Bytes& wire, const Completion&) {
        append(wire, bytes);
        return true;
    });
}

// The payload is written straight behind the wire's header in the buffer that goes to the socket,
// so a sealed video record is never copied again to be framed. The length is checked before the
// payload is made: a refused frame spends no nonce, and later records still open at the peer.
template <typename AppendPayload>
void NorvaleConnection::writeData(size_t length, Completion completion, AppendPayload appendPayload) {
    if (isClosed_ || sentClose_) {
        if (completion) completion(false);
        return;
    }
    // Takes the buffer left by an earlier data write, leaving the member empty, and reserves room
    // for the longest header plus the payload so that the appends need not reallocate.
    Bytes wire = std::exchange(spareWire_, {});
    wire.clear();
    wire.reserve(WebSocket::maxFrameHeaderLength + length);
    const std::optional<WebSocket::Mask> mask = outgoingMask();
    if (wire_.kind == Wire::Kind::framed) {
        try {
            Framing::putHeader(wire, length);
        } catch (const NorvaleError& e) {
            logger.error("frame refused: ", e.what());
            if (completion) completion(false);
            return;
        }
    } else {
        WebSocket::putFrameHeader(wire, WebSocket::Opcode::binary, length, true, mask);
    }
    const size_t payloadStart = wire.size();
    if (!appendPayload(wire, completion)) return;
    // Only the payload is masked, and only after sealing, so the peer unmasks first and then opens
    // the record.
    if (mask) WebSocket::applyMask(std::span(wire).subspan(payloadStart), *mask);
    // The limit counts whole frames with their headers, including the one being written. Going
    // over it ends the connection instead of dropping this one frame, since its nonce is already
    // spent and the peer's count would no longer match.
    if (queuedBytes_ + wire.size() > maxQueuedDataBytes) {
        if (completion) completion(false);
        cancel(ConnectionError{NorvaleError::protocolViolation("peer does not read what it asked for")});
        return;
    }
    queuedBytes_ += wire.size();
    enqueue(PendingWrite{std::move(wire), Accounting::data, false, std::move(completion)});
}

void NorvaleConnection::writeControl(WebSocket::Opcode opcode, ByteView payload) {
    if (isClosed_ || sentClose_ || wire_.kind == Wire::Kind::framed) return;
    // Set before the frame is queued, so data and control frames asked for from now on are refused
    // and the close frame stays the last one.
    if (opcode == WebSocket::Opcode::close) sentClose_ = true;
    Bytes frame = WebSocket::encodeFrame(opcode, payload, true, outgoingMask());
    // Control frames have their own budget, so a peer that sends pings without reading the pongs
    // cannot make the queue grow without bound.
    queuedControlBytes_ += frame.size();
    if (queuedControlBytes_ > maxQueuedControlBytes) {
        cancel(ConnectionError{NorvaleError::protocolViolation("peer does not read its control frames")});
        return;
    }
    enqueue(PendingWrite{std::move(frame), Accounting::control, false, nullptr});
}

void NorvaleConnection::enqueue(PendingWrite entry) {
    writes_.push_back(std::move(entry));
    pumpWrites();
}

void NorvaleConnection::pumpWrites() {
    // Runs one socket write at a time, and only once the socket is connected. A closed connection
    // may pass even if it never opened, so that waiting sends still learn their fate. If a write
    // is under way at the close, its callback calls this again and fails the rest.
    while (!writing_ && !writes_.empty() && (writesOpen_ || isClosed_ || cancelled_)) {
        if (isClosed_ || cancelled_) {
            // Nothing more goes out; every waiting data send learns it failed.
            auto pending = std::move(writes_);
            // The entries were moved to a local list first, so a completion that calls back into
            // the connection cannot disturb the list being walked.
            writes_.clear();
            for (auto& w : pending) {
                settle(w);
                if (w.completion) w.completion(false);
            }
            return;
        }
        if (writes_.front().shutdownSend) {
            writes_.pop_front();
            std::error_code ec;
            socket_.shutdown(asio::socket_base::shutdown_send, ec);
            continue;
        }
        writing_ = true;
        writeFront();
    }
}

void NorvaleConnection::writeFront() {
    // A step at a time rather than asio::async_write: a composed write takes its next step on the
    // socket even when the connection was dropped while the step before completed, which is a write
    // into freed memory. Each step here first checks that the connection is still there.
    std::weak_ptr<NorvaleConnection> weak = weak_from_this();
    socket_.async_write_some(
        asio::buffer(writes_.front().bytes) + frontWritten_, [weak](const std::error_code& ec, size_t written) {
            auto self = weak.lock();
            if (!self) return;
            // The socket may take only part of the bytes: if 600 of 1000 go out, the next step
            // starts at offset 600. The entry stays at the front, with writing_ still set, until
            // all of it is gone or an error comes.
            self->frontWritten_ += written;
            if (!ec && self->frontWritten_ < self->writes_.front().bytes.size()) return self->writeFront();
            self->frontWritten_ = 0;
            self->writing_ = false;
            PendingWrite done = std::move(self->writes_.front());
            self->writes_.pop_front();
            // The entry is off the queue and its bytes are discounted before its completion runs,
            // so a completion that sends the next frame finds the room already free. Settling must
            // also come before the buffer is moved to spareWire_, because it reads the buffer's
            // size.
            self->settle(done);
            if (done.accounting == Accounting::data && done.bytes.capacity() <= maxSpareWireCapacity)
                self->spareWire_ = std::move(done.bytes);
            if (done.completion) done.completion(!ec);
            if (ec && !self->isClosed_) {
                if (self->cancelled_) self->finish(self->closeError_);
                else self->finish(ConnectionError{ec});
            }
            self->pumpWrites();
        });
}

void NorvaleConnection::settle(const PendingWrite& write) {
    if (write.accounting == Accounting::data) queuedBytes_ -= write.bytes.size();
    else if (write.accounting == Accounting::control) queuedControlBytes_ -= write.bytes.size();
}

// MARK: - Closing

void NorvaleConnection::failWebSocket(const WebSocketError& error) {
    if (isClosed_ || draining_) return;
    draining_ = true;
    closeError_ = ConnectionError{error};
    writeControl(WebSocket::Opcode::close, WebSocket::closePayload(error.closeCode(), error.reason()));
    shutdownAfterFlush();
}

// With flush, queued frames go out first, followed on a WebSocket by a close frame, and then the
// sending side is shut. Without it the socket closes at once and the sends still waiting complete
// with false.
void NorvaleConnection::close(bool flush) {
    onQueue([flush](NorvaleConnection& c) {
        if (c.isClosed_) return;
        if (!flush) {
            c.cancel(std::nullopt);
            return;
        }
        if (c.wire_.kind == Wire::Kind::webSocket)
            c.writeControl(WebSocket::Opcode::close, WebSocket::closePayload(WebSocket::CloseCode::normal, ""));
        if (!c.isClosed_) c.shutdownAfterFlush();
    });
}

// The completion gets true once the earlier entries were handed to the kernel, which does not mean
// that the peer has received them, and false if the connection closes first.
void NorvaleConnection::whenSent(Completion completion) {
    onQueue([completion = std::move(completion)](NorvaleConnection& c) mutable {
        if (c.isClosed_) {
            completion(false);
            return;
        }
        // Nothing to write: the mark leaves as soon as everything before it has.
        c.enqueue(PendingWrite{{}, Accounting::none, false, std::move(completion)});
    });
}

// Unread input then fills the TCP window and slows the peer down. No bytes are lost, as those
// already read stay buffered.
void NorvaleConnection::holdReading() {
    onQueue([](NorvaleConnection& c) { c.readingHeld_ = true; });
}

void NorvaleConnection::resumeReading() {
    onQueue([](NorvaleConnection& c) {
        if (!c.readingHeld_) return;
        c.readingHeld_ = false;
        // Not inside the caller: what was held back may hold the reading again at once.
        c.queue_->post([weak = c.weak_from_this()] {
            auto self = weak.lock();
            // The state is tested again because the connection may have closed or been held once
            // more since the post. Before ready there is nothing to do, as deliverReady starts the
            // reading itself.
            if (!self || self->isClosed_ || self->readingHeld_ || !self->readyDelivered_) return;
            if (self->wire_.kind == Wire::Kind::framed) self->consumeFramed();
            else self->takeWebSocketEvents();
            self->readMore();
        });
    });
}

void NorvaleConnection::abort(NorvaleError reason) {
    onQueue([reason = std::move(reason)](NorvaleConnection& c) { c.cancel(ConnectionError{reason}); });
}

void NorvaleConnection::shutdownAfterFlush() {
    if (shutdownQueued_ || isClosed_) return;
    shutdownQueued_ = true;
    // After the queue drains the sending side is closed; reading goes on until the peer's end of
    // stream, so no unread input turns our close into a reset. The limit bounds a peer that never ends.
    enqueue(PendingWrite{{}, Accounting::none, true, nullptr});
    std::weak_ptr<NorvaleConnection> weak = weak_from_this();
    flushTimer_ = queue_->postAfter(flushedCloseLimit, [weak] {
        if (auto self = weak.lock(); self && !self->isClosed_) self->cancel(self->closeError_);
    });
    // A hold would keep the peer's end of stream from being seen, and each such close would last
    // until the time limit.
    readingHeld_ = false;
    if (!readyDelivered_) return;
    readMore();
}

void NorvaleConnection::cancel(std::optional<ConnectionError> error) {
    if (isClosed_) return;
    // The first error is kept, so a failure that follows from it does not hide the cause.
    if (error && !closeError_) closeError_ = std::move(error);
    cancelled_ = true;
    finish(closeError_);
}

void NorvaleConnection::finish(std::optional<ConnectionError> error) {
    if (isClosed_) return;
    // Set before anything else, so completions and handlers that call back in find the connection
    // closed and this method runs through only once.
    isClosed_ = true;
    if (connectTimer_) connectTimer_->cancel();
    if (flushTimer_) flushTimer_->cancel();
    std::error_code ec;
    socket_.shutdown(asio::socket_base::shutdown_both, ec);
    socket_.close(ec);
    // With the flag set and the socket closed, this fails the waiting sends before the closed
    // event goes out.
    pumpWrites();
    deliver(Event{Event::Kind::closed, {}, {}, {}, std::move(error)});
    // Releases what the handler captured; a handler that owns the connection would otherwise keep
    // it alive in a cycle.
    onEvent_ = nullptr;
}

}  // namespace norvale
