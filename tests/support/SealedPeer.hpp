#pragma once
// A signed-in device on a plain blocking socket: it says hello, signs in by QR secret or token and
// then sends sealed commands, reading the host's records only when asked to. Unlike the protocol
// library's client, which reads everything as it comes, it can stop reading altogether, as a device
// that floods requests without taking the answers does. Header-only and without the test
// framework, so the benchmarks use it too.
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "kit/Base64.hpp"
#include "kit/ClientHandshake.hpp"
#include "kit/Framing.hpp"
#include "kit/Messages.hpp"
#include "kit/Norvale.hpp"
#include "kit/NorvaleCrypto.hpp"
#include "kit/NorvaleJSON.hpp"
#include "kit/Record.hpp"
#include "kit/RecordCipher.hpp"
#include "support/LoopbackPeer.hpp"

namespace norvale::test {

class SealedPeer {
public:
    // Connects from `source` and signs in with `key` by `method` (qr: the pairing secret, token: the
    // device's token); signedIn() tells whether "auth_ok" came.
    SealedPeer(const char* source, uint16_t port, std::string deviceID, ByteView key, AuthMethod method,
               int receiveBuffer = 0)
        : peer_(source, port, receiveBuffer),
          handshake_(std::move(deviceID), "Sealed Peer", "ios", "iPhone15,2", "1.0", EphemeralKeyPair(),
                     NorvaleCrypto::randomBytes(32), NorvaleCrypto::randomBytes(32)) {
        if (!peer_.connected() || !sendFrame(handshake_.helloData)) return;
        auto serverHello = readFrame();
        if (!serverHello) return;
        answered_ = true;
        try {
            auto keys = handshake_.complete(*serverHello).keys;
            tx_ = std::make_unique<RecordCipher>(keys.clientToHost);
            rx_ = std::make_unique<RecordCipher>(keys.hostToClient);
            transcriptHash_ = keys.transcriptHash;
        } catch (const std::exception&) {
            return;
        }
        send(NorvaleJSON::encode(AuthRequest::make(
            method, NorvaleCrypto::proof(key, transcriptHash_, NorvaleRole::client), std::nullopt)));
        while (auto json = nextJSON()) {
            auto type = NorvaleJSON::messageType(*json);
            if (type == "auth_ok") {
                token_ = base64::decode(NorvaleJSON::decode<AuthOK>(*json).token);
                signedIn_ = true;
                return;
            }
            if (type == "auth_fail") {
                refusal_ = NorvaleJSON::decode<AuthFail>(*json).reason;
                return;
            }
        }
    }

    bool signedIn() const { return signedIn_; }
    // The host answered the hello (it may have refused it, or let it wait past the socket's patience).
    bool answered() const { return answered_; }
    // The reason of the host's "auth_fail", when it refused the sign-in.
    const std::optional<std::string>& refusal() const { return refusal_; }
    // Reads no faster than this many bytes a second from now on, as a device on a slow link would;
    // 0 reads as fast as the host sends.
    void limitReading(double bytesPerSecond) {
        readRate_ = bytesPerSecond;
        readStart_ = std::chrono::steady_clock::now();
        readSinceStart_ = 0;
    }
    const std::optional<Bytes>& token() const { return token_; }
    LoopbackPeer& socket() { return peer_; }

    // One sealed JSON record; false once the host no longer takes it.
    bool send(std::string_view json) { return send(Bytes(json.begin(), json.end())); }
    bool send(const Bytes& json) {
        if (!tx_) return false;
        return sendFrame(tx_->seal(Record::jsonPlaintext(json)));
    }
    // The records `jsons`, in order, `count` times over in one write: a flood the host reads in
    // large chunks.
    bool sendRepeated(std::initializer_list<std::string_view> jsons, int count) {
        if (!tx_) return false;
        Bytes batch;
        for (int i = 0; i < count; ++i)
            for (auto json : jsons) append(batch, Framing::encode(tx_->seal(Record::jsonPlaintext(view(json)))));
        return peer_.send(std::string_view(reinterpret_cast<const char*>(batch.data()), batch.size()));
    }

    // The next JSON record, skipping video and sound; absent when the host closed or nothing came
    // within the socket's few seconds.
    std::optional<Bytes> nextJSON() {
        while (auto frame = readFrame()) {
            Record record;
            try {
                record = Record::parse(rx_->open(*frame));
            } catch (const std::exception&) {
                return std::nullopt;
            }
            if (auto* json = std::get_if<Record::JSON>(&record.content)) return std::move(json->text);
        }
        return std::nullopt;
    }
    // The next JSON record of type `t`, skipping others.
    std::optional<Bytes> next(std::string_view t) {
        while (auto json = nextJSON())
            if (NorvaleJSON::messageType(*json) == t) return json;
        return std::nullopt;
    }

private:
    bool sendFrame(ByteView payload) {
        auto framed = Framing::encode(payload);
        return peer_.send(std::string_view(reinterpret_cast<const char*>(framed.data()), framed.size()));
    }
    bool readExactly(uint8_t* out, size_t length) {
        while (length > 0) {
            // At a limited rate, a read takes a tenth of a second's worth at most, once that much is due.
            size_t chunk = length;
            if (readRate_ > 0) {
                chunk = std::min(chunk, std::max<size_t>(1, size_t(readRate_ / 10)));
                std::this_thread::sleep_until(readStart_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                               std::chrono::duration<double>(
                                                                   double(readSinceStart_ + chunk) / readRate_)));
            }
            ssize_t n = ::recv(peer_.fd(), out, chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            out += n;
            length -= size_t(n);
            readSinceStart_ += size_t(n);
        }
        return true;
    }
    std::optional<Bytes> readFrame() {
        uint8_t header[4];
        if (!readExactly(header, 4)) return std::nullopt;
        const uint32_t length = uint32_t(header[0]) << 24 | uint32_t(header[1]) << 16 | uint32_t(header[2]) << 8 |
                                uint32_t(header[3]);
        if (length == 0 || length > Norvale::maxFrameLength) return std::nullopt;
        Bytes payload(length);
        if (!readExactly(payload.data(), length)) return std::nullopt;
        return payload;
    }

    LoopbackPeer peer_;
    ClientHandshake handshake_;
    std::unique_ptr<RecordCipher> tx_;
    std::unique_ptr<RecordCipher> rx_;
    Bytes transcriptHash_;
    std::optional<Bytes> token_;
    bool answered_ = false;
    bool signedIn_ = false;
    std::optional<std::string> refusal_;
    double readRate_ = 0;
    std::chrono::steady_clock::time_point readStart_;
    size_t readSinceStart_ = 0;
};

}  // namespace norvale::test
