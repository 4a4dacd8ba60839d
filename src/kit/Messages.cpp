/*
 * Turns the protocol's message records into JSON and back. On the way out, make functions fill
 * some of the records, with binary values as Base64 text, and the to_json overloads write them. On
 * the way in, the from_json overloads read their keys through Reader, which throws JSONDecodeError
 * at the first missing, mistyped or out-of-range value. Whether a message has the right type, role
 * or version is left to the caller, as HostHandshake::respond does for a client hello.
 */
#include "kit/Messages.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include "kit/Base64.hpp"

namespace norvale {
namespace {

using json = nlohmann::json;

// Puts the key in quotes before the reason, as in "v": missing. Being noreturn, it lets the
// callers use the checked value straight after the test.
[[noreturn]] void fail(const char* key, const char* why) {
    throw JSONDecodeError(std::string("\"") + key + "\": " + why);
}

// Integers may arrive as any JSON number, but only an exact whole value inside the field's range
// is taken; a fraction, a negative value for an unsigned field or anything too large fails.
template <typename I>
std::optional<I> exactInteger(const json& v) {
    // Must come before the signed test, because is_number_integer is true for unsigned values too.
    // Read as int64_t, 18446744073709551615 would turn into -1 and pass as a valid signed value.
    if (v.is_number_unsigned()) {
        auto u = v.get<uint64_t>();
        if (!std::in_range<I>(u)) return std::nullopt;
        return I(u);
    }
    if (v.is_number_integer()) {
        auto s = v.get<int64_t>();
        if (!std::in_range<I>(s)) return std::nullopt;
        return I(s);
    }
    if (v.is_number_float()) {
        double d = v.get<double>();
        // Bounds are powers of two (or zero), so both are exact doubles.
        constexpr double lo = double(std::numeric_limits<I>::min());
        // One past the maximum, built without overflowing I: for uint32_t, 4294967295 / 2 + 1 is
        // 2147483648, and doubled it is 4294967296. The maximum of int64_t has no exact double, so
        // the upper test excludes the bound instead of including the maximum.
        constexpr double hiExclusive = double(std::numeric_limits<I>::max() / 2 + 1) * 2.0;
        if (!std::isfinite(d) || std::trunc(d) != d || d < lo || d >= hiExclusive) return std::nullopt;
        return I(d);
    }
    return std::nullopt;
}

// Strict reading of one object's keys.
class Reader {
public:
    // Rejects arrays, strings and null at once, so the lookups below can rely on an object. Keys
    // that no one asks for are ignored, which lets a peer send additional ones.
    explicit Reader(const json& object) : object_(object) {
        if (!object.is_object()) throw JSONDecodeError("not an object");
    }

    // Null counts as missing.
    const json* find(const char* key) const {
        auto it = object_.find(key);
        if (it == object_.end() || it->is_null()) return nullptr;
        return &*it;
    }
    const json& need(const char* key) const {
        const json* v = find(key);
        if (!v) fail(key, "missing");
        return *v;
    }

    static std::string text(const json& v, const char* key) {
        if (!v.is_string()) fail(key, "not a string");
        return v.get<std::string>();
    }
    template <typename I> static I integer(const json& v, const char* key) {
        auto i = exactInteger<I>(v);
        if (!i) fail(key, "not an integer of the field's range");
        return *i;
    }
    // Whole numbers are accepted as well as fractions, so 1 and 1.0 read alike.
    static double real(const json& v, const char* key) {
        if (!v.is_number()) fail(key, "not a number");
        double d = v.get<double>();
        if (!std::isfinite(d)) fail(key, "not a finite number");
        return d;
    }
    static bool flag(const json& v, const char* key) {
        if (!v.is_boolean()) fail(key, "not a flag");
        return v.get<bool>();
    }
    // An unknown word fails the whole message. Fields that should survive a word this build does
    // not know are read with text instead, as the reason in AuthFail is.
    template <typename E> static E enumeration(const json& v, const char* key) {
        auto e = fromWireText<E>(text(v, key));
        if (!e) fail(key, "unknown value");
        return *e;
    }

    // The overloads that take only a key require it: need throws for a missing or null value
    // before the type is looked at.
    std::string text(const char* key) const { return text(need(key), key); }
    template <typename I> I integer(const char* key) const { return integer<I>(need(key), key); }
    double real(const char* key) const { return real(need(key), key); }
    bool flag(const char* key) const { return flag(need(key), key); }
    template <typename E> E enumeration(const char* key) const { return enumeration<E>(need(key), key); }

    // Optional means the key may be missing or null; a value that is present with the wrong type
    // still throws. The same holds for optInteger and optFlag.
    std::optional<std::string> optText(const char* key) const {
        const json* v = find(key);
        return v ? std::optional(text(*v, key)) : std::nullopt;
    }
    template <typename I> std::optional<I> optInteger(const char* key) const {
        const json* v = find(key);
        return v ? std::optional(integer<I>(*v, key)) : std::nullopt;
    }
    std::optional<bool> optFlag(const char* key) const {
        const json* v = find(key);
        return v ? std::optional(flag(*v, key)) : std::nullopt;
    }

    // The list itself is required but may be empty. One bad element throws and the whole list is
    // lost; the error then names the key inside the element, not the key of the list.
    template <typename R> std::vector<R> list(const char* key) const {
        const json& v = need(key);
        if (!v.is_array()) fail(key, "not a list");
        std::vector<R> out;
        out.reserve(v.size());
        for (const json& element : v) {
            // A fresh record for each element, so an optional field cannot carry over from the one
            // before.
            R record{};
            from_json(element, record);
            out.push_back(std::move(record));
        }
        return out;
    }

private:
    // A reference, not a copy: the JSON value must outlive the reader, which holds here because
    // each reader lives only within one from_json call.
    const json& object_;
};

// Leaves the key out when there is no value, rather than writing null. To be called after the
// braced assignment to j, which replaces everything j held.
template <typename T>
void putOptional(json& j, const char* key, const std::optional<T>& value) {
    if (value) j[key] = *value;
}

std::optional<std::string> optBase64(const std::optional<Bytes>& bytes) {
    return bytes ? std::optional(base64::encode(*bytes)) : std::nullopt;
}

}  // namespace

// Sets neither t nor role, which keep the values the type gives them. Lengths are not checked
// here; HostHandshake::respond refuses a nonce or commitment that does not decode to 32 bytes.
ClientHello ClientHello::make(std::string deviceId, std::string name, std::string platform, std::string model,
                              std::string app, ByteView publicKey, ByteView nonce,
                              std::optional<Bytes> commitment, int64_t version) {
    ClientHello h;
    h.v = version;
    h.deviceId = std::move(deviceId);
    h.name = std::move(name);
    h.platform = std::move(platform);
    h.model = std::move(model);
    h.app = std::move(app);
    h.pub = base64::encode(publicKey);
    h.nonce = base64::encode(nonce);
    h.commit = optBase64(commitment);
    return h;
}

// With sas absent the key is left out of the encoded hello. HostHandshake::respond passes
// committedSASVersion here, and encodes the record a single time because the transcript hash
// depends on the exact bytes.
ServerHello ServerHello::make(std::string hostId, std::string name, std::string model, std::string os,
                              std::string app, ByteView publicKey, ByteView nonce, std::optional<int64_t> sas,
                              int64_t version) {
    ServerHello h;
    h.v = version;
    h.hostId = std::move(hostId);
    h.name = std::move(name);
    h.model = std::move(model);
    h.os = std::move(os);
    h.app = std::move(app);
    h.pub = base64::encode(publicKey);
    h.nonce = base64::encode(nonce);
    h.sas = sas;
    return h;
}

// The method stays an enum until to_json writes its wire word, while proof and reveal become
// Base64 text here. An absent value stays absent and is not turned into an empty string.
AuthRequest AuthRequest::make(AuthMethod method, std::optional<Bytes> proof, std::optional<Bytes> reveal) {
    AuthRequest r;
    r.method = method;
    r.proof = optBase64(proof);
    r.reveal = optBase64(reveal);
    return r;
}

AuthOK AuthOK::make(ByteView token, std::optional<Bytes> proof) {
    AuthOK r;
    r.token = base64::encode(token);
    r.proof = optBase64(proof);
    return r;
}

// The reason is turned into its wire word already here, since the record holds it as text.
AuthFail AuthFail::make(AuthFailReason reason, std::string msg) {
    AuthFail r;
    r.reason = std::string(wireText(reason));
    r.msg = std::move(msg);
    return r;
}

// An absent isVirtual is not the same as false: it leaves the "virtual" key out of the JSON. The
// side is stored as its wire word.
DisplayInfo DisplayInfo::make(uint32_t id, std::string name, double w, double h, double scale, bool main,
                              std::optional<bool> isVirtual, std::optional<ExtendSide> side) {
    DisplayInfo d;
    d.id = id;
    d.name = std::move(name);
    d.w = w;
    d.h = h;
    d.scale = scale;
    d.main = main;
    d.virtual_ = isVirtual;
    if (side) d.side = std::string(wireText(*side));
    return d;
}

// The JSON library makes an object of a braced list when every element is a pair that starts with
// a string; the other to_json overloads build on the same rule.
void to_json(json& j, const ClientHello& r) {
    j = {{"t", r.t},           {"v", r.v},         {"role", r.role},   {"deviceId", r.deviceId},
         {"name", r.name},     {"platform", r.platform}, {"model", r.model}, {"app", r.app},
         {"pub", r.pub},       {"nonce", r.nonce}};
    putOptional(j, "commit", r.commit);
}
// Fields are read in this order, so the first bad one is the one reported, and r is left partly
// filled when a read throws.
void from_json(const json& j, ClientHello& r) {
    Reader in(j);
    r.t = in.text("t");
    // Takes whatever whole number fits, so a hello of another version still decodes if its fields
    // do, and HostHandshake::respond can report unsupportedVersion with the number.
    r.v = in.integer<int64_t>("v");
    r.role = in.text("role");
    r.deviceId = in.text("deviceId");
    r.name = in.text("name");
    r.platform = in.text("platform");
    r.model = in.text("model");
    r.app = in.text("app");
    // Still Base64 text at this point; a value that is not valid Base64 passes here and is found
    // when it is decoded.
    r.pub = in.text("pub");
    r.nonce = in.text("nonce");
    r.commit = in.optText("commit");
}

void to_json(json& j, const ServerHello& r) {
    j = {{"t", r.t},         {"v", r.v},     {"role", r.role}, {"hostId", r.hostId}, {"name", r.name},
         {"model", r.model}, {"os", r.os},   {"app", r.app},   {"pub", r.pub},       {"nonce", r.nonce}};
    putOptional(j, "sas", r.sas);
}
void from_json(const json& j, ServerHello& r) {
    Reader in(j);
    r.t = in.text("t");
    r.v = in.integer<int64_t>("v");
    r.role = in.text("role");
    r.hostId = in.text("hostId");
    r.name = in.text("name");
    r.model = in.text("model");
    r.os = in.text("os");
    r.app = in.text("app");
    r.pub = in.text("pub");
    r.nonce = in.text("nonce");
    // Stays absent when the host sent no sas, so the reader of the hello can tell that apart from
    // a host that announced one.
    r.sas = in.optInteger<int64_t>("sas");
}

void to_json(json& j, const ErrorMessage& r) { j = {{"t", r.t}, {"code", r.code}, {"msg", r.msg}}; }
void from_json(const json& j, ErrorMessage& r) {
    Reader in(j);
    r.t = in.text("t");
    r.code = in.text("code");
    r.msg = in.text("msg");
}

void to_json(json& j, const AuthRequest& r) {
    j = {{"t", r.t}, {"method", wireText(r.method)}};
    putOptional(j, "proof", r.proof);
    putOptional(j, "reveal", r.reveal);
}
void from_json(const json& j, AuthRequest& r) {
    Reader in(j);
    r.t = in.text("t");
    // Unlike proof and reveal, which may be missing, the method must be present and be a word that
    // fromWireText knows.
    r.method = in.enumeration<AuthMethod>("method");
    r.proof = in.optText("proof");
    r.reveal = in.optText("reveal");
}

void to_json(json& j, const AuthOK& r) {
    j = {{"t", r.t}, {"token", r.token}};
    putOptional(j, "proof", r.proof);
}
void from_json(const json& j, AuthOK& r) {
    Reader in(j);
    r.t = in.text("t");
    r.token = in.text("token");
    r.proof = in.optText("proof");
}

void to_json(json& j, const AuthWait& r) { j = {{"t", r.t}}; }
// The temporary reader lasts until the end of the statement, and text returns a string of its own,
// so nothing refers to it afterwards.
void from_json(const json& j, AuthWait& r) { r.t = Reader(j).text("t"); }

void to_json(json& j, const AuthFail& r) { j = {{"t", r.t}, {"reason", r.reason}, {"msg", r.msg}}; }
void from_json(const json& j, AuthFail& r) {
    Reader in(j);
    r.t = in.text("t");
    // Kept as text, so a failure with a reason unknown to this build still decodes and its msg can
    // be used.
    r.reason = in.text("reason");
    r.msg = in.text("msg");
}

void to_json(json& j, const DisplayInfo& r) {
    j = {{"id", r.id}, {"name", r.name}, {"w", r.w}, {"h", r.h}, {"scale", r.scale}, {"main", r.main}};
    // The member has a trailing underscore because virtual is a C++ keyword; the wire key has
    // none.
    putOptional(j, "virtual", r.virtual_);
    putOptional(j, "side", r.side);
}
void from_json(const json& j, DisplayInfo& r) {
    Reader in(j);
    // A negative id or one above 4294967295 fails the decode instead of wrapping round to the id
    // of another display.
    r.id = in.integer<uint32_t>("id");
    r.name = in.text("name");
    r.w = in.real("w");
    r.h = in.real("h");
    r.scale = in.real("scale");
    r.main = in.flag("main");
    r.virtual_ = in.optFlag("virtual");
    r.side = in.optText("side");
}

void to_json(json& j, const HostState& r) {
    // Starts as an explicit array because a default json value is null. With no displays, null
    // would be sent, and the reading side would report the required list as missing.
    json displays = json::array();
    for (const auto& d : r.displays) displays.push_back(d);
    j = {{"t", r.t},         {"displays", std::move(displays)}, {"display", r.display},
         {"input", r.input}, {"capture", r.capture},            {"keepAwake", r.keepAwake}};
    putOptional(j, "canExtend", r.canExtend);
    putOptional(j, "extended", r.extended);
    putOptional(j, "canAudio", r.canAudio);
}
void from_json(const json& j, HostState& r) {
    Reader in(j);
    r.t = in.text("t");
    r.displays = in.list<DisplayInfo>("displays");
    r.display = in.integer<uint32_t>("display");
    r.input = in.flag("input");
    r.capture = in.flag("capture");
    r.keepAwake = in.flag("keepAwake");
    // The three optional keys stay absent when the sender left them out, so "not stated" remains
    // distinct from false or from display 0.
    r.canExtend = in.optFlag("canExtend");
    r.extended = in.optInteger<uint32_t>("extended");
    r.canAudio = in.optFlag("canAudio");
}

void to_json(json& j, const Pong& r) { j = {{"t", r.t}, {"id", r.id}, {"ts", r.ts}}; }
void from_json(const json& j, Pong& r) {
    Reader in(j);
    r.t = in.text("t");
    r.id = in.integer<int64_t>("id");
    r.ts = in.real("ts");
}

void to_json(json& j, const CursorPosition& r) { j = {{"t", r.t}, {"x", r.x}, {"y", r.y}}; }
void from_json(const json& j, CursorPosition& r) {
    Reader in(j);
    r.t = in.text("t");
    r.x = in.real("x");
    r.y = in.real("y");
}

void to_json(json& j, const AppInfo& r) {
    j = {{"pid", r.pid}, {"name", r.name}, {"active", r.active}, {"hidden", r.hidden}};
    putOptional(j, "bundle", r.bundle);
    putOptional(j, "icon", r.icon);
}
void from_json(const json& j, AppInfo& r) {
    Reader in(j);
    r.pid = in.integer<int32_t>("pid");
    r.name = in.text("name");
    r.bundle = in.optText("bundle");
    r.active = in.flag("active");
    r.hidden = in.flag("hidden");
    r.icon = in.optText("icon");
}

void to_json(json& j, const AppsList& r) {
    // An explicit array for the same reason as in HostState: an empty list has to travel as [] and
    // not as null.
    json list = json::array();
    for (const auto& a : r.list) list.push_back(a);
    j = {{"t", r.t}, {"list", std::move(list)}};
}
void from_json(const json& j, AppsList& r) {
    Reader in(j);
    r.t = in.text("t");
    r.list = in.list<AppInfo>("list");
}

void to_json(json& j, const ClipboardContent& r) {
    // Here the key is always written, with null standing for no text, whereas putOptional would
    // drop it. An empty string is sent as a string and so stays distinct from null.
    j = {{"t", r.t}, {"s", r.s ? json(*r.s) : json(nullptr)}};
}
void from_json(const json& j, ClipboardContent& r) {
    Reader in(j);
    r.t = in.text("t");
    // Accepts null and a missing key alike as no text, because Reader::find treats both the same.
    r.s = in.optText("s");
}

void to_json(json& j, const Notice& r) {
    j = {{"t", r.t}, {"level", r.level}, {"code", r.code}, {"msg", r.msg}};
}
void from_json(const json& j, Notice& r) {
    Reader in(j);
    r.t = in.text("t");
    // Read as plain text, so a level this build does not know does not fail the notice.
    r.level = in.text("level");
    r.code = in.text("code");
    r.msg = in.text("msg");
}

void to_json(json& j, const Bye& r) {
    j = {{"t", r.t}};
    putOptional(j, "reason", r.reason);
}
void from_json(const json& j, Bye& r) {
    Reader in(j);
    r.t = in.text("t");
    r.reason = in.optText("reason");
}

void to_json(json& j, const StreamRequest& r) {
    j = {{"t", r.t}, {"quality", wireText(r.quality)}, {"fps", r.fps}, {"maxW", r.maxW}, {"maxH", r.maxH}};
    putOptional(j, "display", r.display);
}
void from_json(const json& j, StreamRequest& r) {
    Reader in(j);
    r.t = in.text("t");
    // A request without a display decodes with the field absent; it is not replaced by a default
    // here.
    r.display = in.optInteger<uint32_t>("display");
    r.quality = in.enumeration<StreamQuality>("quality");
    // Checked only for being whole numbers that fit 64 bits; limits on the frame rate and size are
    // not applied while decoding.
    r.fps = in.integer<int64_t>("fps");
    r.maxW = in.integer<int64_t>("maxW");
    r.maxH = in.integer<int64_t>("maxH");
}

void to_json(json& j, const Ack& r) { j = {{"t", r.t}, {"seq", r.seq}}; }
void from_json(const json& j, Ack& r) {
    Reader in(j);
    r.t = in.text("t");
    // The field's range is that of uint32_t: 4294967296 is refused, not taken as 0.
    r.seq = in.integer<uint32_t>("seq");
}

void to_json(json& j, const Ping& r) { j = {{"t", r.t}, {"id", r.id}, {"ts", r.ts}}; }
void from_json(const json& j, Ping& r) {
    Reader in(j);
    r.t = in.text("t");
    // The id must be a whole number, so 7.0 reads as 7 but 7.5 fails, whereas ts below may have a
    // fraction.
    r.id = in.integer<int64_t>("id");
    r.ts = in.real("ts");
}

}  // namespace norvale
