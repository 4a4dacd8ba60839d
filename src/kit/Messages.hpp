#pragma once
// The records of the control messages. Each JSON key is the field's name; `t` carries the tag and
// is set when a record is made. Absent optional fields are left out of the encoded object (except
// `ClipboardContent::s`, written as null); on reading, a missing or null optional is absent and
// every other field is required. Byte strings travel as standard Base64 text.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/Bytes.hpp"
#include "kit/NorvaleJSON.hpp"
#include "kit/WireEnums.hpp"

namespace norvale {

// Client to host, the first frame of a connection, sent plain.
struct ClientHello {
    std::string t = "hello";
    int64_t v = 0;
    std::string role = "client";
    std::string deviceId;
    std::string name;
    std::string platform;
    std::string model;
    std::string app;
    std::string pub;    // Base64 of the ephemeral public key
    std::string nonce;  // Base64 of 32 random bytes
    std::optional<std::string> commit;  // Base64 of the commitment to the code reveal

    static ClientHello make(std::string deviceId, std::string name, std::string platform, std::string model,
                            std::string app, ByteView publicKey, ByteView nonce,
                            std::optional<Bytes> commitment, int64_t version);
    bool operator==(const ClientHello&) const = default;
};

// Host to client, the answer to the client hello, sent plain.
struct ServerHello {
    std::string t = "hello";
    int64_t v = 0;
    std::string role = "host";
    std::string hostId;
    std::string name;
    std::string model;
    std::string os;
    std::string app;
    std::string pub;
    std::string nonce;
    std::optional<int64_t> sas;  // the confirmation-code version the host uses

    static ServerHello make(std::string hostId, std::string name, std::string model, std::string os,
                            std::string app, ByteView publicKey, ByteView nonce, std::optional<int64_t> sas,
                            int64_t version);
    bool operator==(const ServerHello&) const = default;
};

// Sent plain in place of the server hello when the versions differ.
struct ErrorMessage {
    std::string t = "error";
    std::string code;
    std::string msg;
    bool operator==(const ErrorMessage&) const = default;
};

struct AuthRequest {
    std::string t = "auth";
    AuthMethod method = AuthMethod::token;
    std::optional<std::string> proof;
    std::optional<std::string> reveal;

    static AuthRequest make(AuthMethod method, std::optional<Bytes> proof, std::optional<Bytes> reveal);
    bool operator==(const AuthRequest&) const = default;
};

struct AuthOK {
    std::string t = "auth_ok";
    std::string token;
    std::optional<std::string> proof;

    static AuthOK make(ByteView token, std::optional<Bytes> proof);
    bool operator==(const AuthOK&) const = default;
};

struct AuthWait {
    std::string t = "auth_wait";
    bool operator==(const AuthWait&) const = default;
};

// Keeps the reason as wire text, so a reason this version does not know still decodes.
struct AuthFail {
    std::string t = "auth_fail";
    std::string reason;
    std::string msg;

    static AuthFail make(AuthFailReason reason, std::string msg);
    std::optional<AuthFailReason> reasonValue() const { return fromWireText<AuthFailReason>(reason); }
    bool operator==(const AuthFail&) const = default;
};

struct DisplayInfo {
    uint32_t id = 0;
    std::string name;
    double w = 0;
    double h = 0;
    double scale = 1;
    bool main = false;
    std::optional<bool> virtual_;     // "virtual" on the wire
    std::optional<std::string> side;  // an ExtendSide wire text

    static DisplayInfo make(uint32_t id, std::string name, double w, double h, double scale, bool main,
                            std::optional<bool> isVirtual, std::optional<ExtendSide> side);
    bool isVirtual() const { return virtual_.value_or(false); }
    std::optional<ExtendSide> extendSide() const {
        return side ? fromWireText<ExtendSide>(*side) : std::nullopt;
    }
    bool operator==(const DisplayInfo&) const = default;
};

struct HostState {
    std::string t = "state";
    std::vector<DisplayInfo> displays;
    uint32_t display = 0;
    bool input = false;
    bool capture = false;
    bool keepAwake = false;
    std::optional<bool> canExtend;
    std::optional<uint32_t> extended;
    std::optional<bool> canAudio;
    bool operator==(const HostState&) const = default;
};

struct Pong {
    std::string t = "pong";
    int64_t id = 0;
    double ts = 0;
    bool operator==(const Pong&) const = default;
};

struct CursorPosition {
    std::string t = "cursor";
    double x = 0;
    double y = 0;
    bool operator==(const CursorPosition&) const = default;
};

struct AppInfo {
    int32_t pid = 0;
    std::string name;
    std::optional<std::string> bundle;
    bool active = false;
    bool hidden = false;
    std::optional<std::string> icon;  // Base64 of a 64 x 64 PNG
    bool operator==(const AppInfo&) const = default;
};

struct AppsList {
    std::string t = "apps";
    std::vector<AppInfo> list;
    bool operator==(const AppsList&) const = default;
};

struct ClipboardContent {
    std::string t = "clipboard";
    std::optional<std::string> s;
    bool operator==(const ClipboardContent&) const = default;
};

struct Notice {
    std::string t = "notice";
    std::string level;  // "info" or "warn"
    std::string code;
    std::string msg;
    bool operator==(const Notice&) const = default;
};

struct Bye {
    std::string t = "bye";
    std::optional<std::string> reason;
    bool operator==(const Bye&) const = default;
};

struct StreamRequest {
    std::string t = "stream";
    std::optional<uint32_t> display;
    StreamQuality quality = StreamQuality::automatic;
    int64_t fps = 0;
    int64_t maxW = 0;
    int64_t maxH = 0;
    bool operator==(const StreamRequest&) const = default;
};

struct Ack {
    std::string t = "ack";
    uint32_t seq = 0;
    bool operator==(const Ack&) const = default;
};

struct Ping {
    std::string t = "ping";
    int64_t id = 0;
    double ts = 0;
    bool operator==(const Ping&) const = default;
};

#define NORVALE_JSON_RECORD(R)                   \
    void to_json(nlohmann::json& j, const R& r); \
    void from_json(const nlohmann::json& j, R& r);
NORVALE_JSON_RECORD(ClientHello)
NORVALE_JSON_RECORD(ServerHello)
NORVALE_JSON_RECORD(ErrorMessage)
NORVALE_JSON_RECORD(AuthRequest)
NORVALE_JSON_RECORD(AuthOK)
NORVALE_JSON_RECORD(AuthWait)
NORVALE_JSON_RECORD(AuthFail)
NORVALE_JSON_RECORD(DisplayInfo)
NORVALE_JSON_RECORD(HostState)
NORVALE_JSON_RECORD(Pong)
NORVALE_JSON_RECORD(CursorPosition)
NORVALE_JSON_RECORD(AppInfo)
NORVALE_JSON_RECORD(AppsList)
NORVALE_JSON_RECORD(ClipboardContent)
NORVALE_JSON_RECORD(Notice)
NORVALE_JSON_RECORD(Bye)
NORVALE_JSON_RECORD(StreamRequest)
NORVALE_JSON_RECORD(Ack)
NORVALE_JSON_RECORD(Ping)
#undef NORVALE_JSON_RECORD

}  // namespace norvale
