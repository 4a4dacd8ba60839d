/*
 * Writes a paired device's record as JSON and reads it back, with its dates as fixed-width UTC
 * text. Writing goes through formatDeviceDate; reading goes through parseDeviceDate, which returns
 * nothing rather than guess, and trustedDeviceFromJSON turns that refusal into an exception naming
 * the key. The text holds whole seconds, so a date read back can be up to a second earlier than
 * the one written.
 */
#include "trust/TrustedDevice.hpp"

#include <cstdio>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "kit/Ascii.hpp"

namespace norvale {

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
bool isWordBreak(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Accepts exactly `count` ASCII digits from `at`. A sign, a space or the end of the text among
// them gives nullopt, so "+1" is no two-digit number.
std::optional<int> digits(std::string_view s, size_t at, size_t count) {
    if (at + count > s.size()) return std::nullopt;
    int v = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

}  // namespace

std::string TrustedDevice::platformLabel() const {
    if (platform == "ios") return "iPhone";
    if (platform == "ipados") return "iPad";
    if (platform == "android") return "Android";
    if (platform == "web") return "Browser";
    std::string out = platform;
    bool wordStart = true;
    for (char& c : out) {
        // Only whitespace starts a new word: "smart-tv BOX" becomes "Smart-tv Box".
        c = wordStart ? upper(c) : ascii::lower(c);
        wordStart = isWordBreak(c);
    }
    return out;
}

std::string formatDeviceDate(TrustedDevice::Date date) {
    using namespace std::chrono;
    // floor goes towards the past on both sides of 1970: half a second before the epoch prints as
    // 1969-12-31T23:59:59Z, where a truncating cast would give 1970-01-01T00:00:00Z.
    auto seconds = floor<std::chrono::seconds>(date);
    auto day = floor<days>(seconds);
    year_month_day ymd(day);
    hh_mm_ss time(seconds - day);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()), int(time.hours().count()), int(time.minutes().count()),
                  int(time.seconds().count()));
    return buffer;
}

std::optional<TrustedDevice::Date> parseDeviceDate(std::string_view t) {
    using namespace std::chrono;
    // The length test must come first, as the fixed positions are indexed without a check: 19
    // characters of date and time, then at least one of zone.
    if (t.size() < 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':')
        return std::nullopt;
    auto y = digits(t, 0, 4), mo = digits(t, 5, 2), d = digits(t, 8, 2);
    auto h = digits(t, 11, 2), mi = digits(t, 14, 2), s = digits(t, 17, 2);
    if (!y || !mo || !d || !h || !mi || !s || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
    year_month_day ymd{year(*y), month(unsigned(*mo)), day(unsigned(*d))};
    // The digits alone do not make a date: 2024-02-29 passes here, 2025-02-29 does not.
    if (!ymd.ok()) return std::nullopt;

    int offsetMinutes = 0;
    std::string_view zone = t.substr(19);
    if (zone != "Z") {
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return std::nullopt;
        auto oh = digits(zone, 1, 2), om = digits(zone, 4, 2);
        if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
        // The sign covers hours and minutes together: "-05:30" gives -330.
        offsetMinutes = (*oh * 60 + *om) * (zone[0] == '-' ? -1 : 1);
    }
    // The text is local time, so the offset is taken away: 09:30:00+02:00 becomes 07:30:00Z. This
    // may move the date to a neighbouring day.
    sys_seconds utc = sys_days(ymd) + hours(*h) + minutes(*mi) + seconds(*s) - minutes(offsetMinutes);
    // The clock counts nanoseconds: about 292 years either side of 1970 is all it holds.
    constexpr auto reach = duration_cast<seconds>(system_clock::duration::max());
    // Compared in seconds, before the cast below multiplies the count and could overflow.
    if (utc.time_since_epoch() >= reach || utc.time_since_epoch() <= -reach) return std::nullopt;
    return time_point_cast<system_clock::duration>(utc);
}

nlohmann::json toJSON(const TrustedDevice& d) {
    return nlohmann::json{
        {"id", d.id},
        {"name", d.name},
        {"platform", d.platform},
        {"model", d.model},
        {"pairedAt", formatDeviceDate(d.pairedAt)},
        {"lastSeen", formatDeviceDate(d.lastSeen)},
        {"pairedWith", d.pairedWith},
    };
}

TrustedDevice trustedDeviceFromJSON(const nlohmann::json& o) {
    auto date = [&](const char* key) {
        auto parsed = parseDeviceDate(o.at(key).get_ref<const std::string&>());
        if (!parsed) throw std::invalid_argument(std::string("bad date in ") + key);
        return *parsed;
    };
    TrustedDevice d;
    d.id = o.at("id").get<std::string>();
    d.name = o.at("name").get<std::string>();
    d.platform = o.at("platform").get<std::string>();
    d.model = o.at("model").get<std::string>();
    d.pairedAt = date("pairedAt");
    d.lastSeen = date("lastSeen");
    d.pairedWith = o.at("pairedWith").get<std::string>();
    return d;
}

}  // namespace norvale
