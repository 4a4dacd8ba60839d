/*
 * Maps each setting to a key in the backend, with the default given where it is read. Getters
 * fetch the value through read and check its type; setters go through write, which stores first
 * and then runs the change callback. Three locks keep the store, the callback and the memory of
 * logged complaints apart, and no method here takes one while holding another.
 */
#include "services/HostSettings.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kit/Log.hpp"
#include "kit/Norvale.hpp"
#include "kit/Utf8.hpp"

namespace norvale {

namespace {

const Logger log("services");

}  // namespace

HostSettings::HostSettings(std::shared_ptr<SettingsBackend> backend) : backend_(std::move(backend)) {}

void HostSettings::setOnChange(std::function<void()> onChange) {
    std::lock_guard guard(callbackLock_);
    onChange_ = std::move(onChange);
}

bool HostSettings::reload() {
    std::lock_guard guard(lock_);
    return backend_->reload();
}

std::optional<nlohmann::json> HostSettings::read(const char* key) const {
    std::lock_guard guard(lock_);
    return backend_->value(key);
}

void HostSettings::write(const char* key, nlohmann::json value) {
    {
        std::lock_guard guard(lock_);
        backend_->set(std::move(value), key);
    }
    // Copied under its own lock and run after both locks are released: std::mutex is not
    // recursive, so a callback that reads a setting would deadlock if lock_ were still held. A
    // callback replaced at that moment may still run once more.
    std::function<void()> callback;
    {
        std::lock_guard guard(callbackLock_);
        callback = onChange_;
    }
    if (callback) callback();
}

std::optional<std::int64_t> HostSettings::integerValue(const nlohmann::json& value) {
    // nlohmann counts unsigned values as integers too, so they are kept out here and range-checked
    // below; 2^63 would not fit.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        auto u = value.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return std::int64_t(u);
    }
    if (value.is_number_float()) {
        double d = std::trunc(value.get<double>());
        // -2^63 is exact in a double; 2^63 is the first value past the range.
        constexpr double limit = 9223372036854775808.0;
        // Tested after the cut, so 59.9 gives 59 and -0.5 gives 0. trunc passes NaN and infinities
        // on, and they must be turned away before the cast, which is undefined for values out of
        // range.
        if (!std::isfinite(d) || d < -limit || d >= limit) return std::nullopt;
        return std::int64_t(d);
    }
    return std::nullopt;
}

bool HostSettings::readBool(const char* key, bool fallback) const {
    auto v = read(key);
    // Nothing is converted: a stored 1 or "true" is not a boolean and gives the fallback.
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}

std::int64_t HostSettings::readInteger(const char* key, std::int64_t fallback) const {
    auto v = read(key);
    if (!v) return fallback;
    return integerValue(*v).value_or(fallback);
}

void HostSettings::reportOnce(const char* key, const nlohmann::json& value, const std::string& what) const {
    // Written by hand or by another program: shown short, and JSON-escaped, so on one line.
    std::string shown = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (shown.size() > 40) shown = utf8::truncated(shown, 40) + "…";
    {
        std::lock_guard guard(reportLock_);
        auto& last = reported_[key];
        // Only the last text per key is remembered, so going from 144 to 200 and back logs three
        // times. Values over 40 bytes are compared as shortened, so a difference past the cut is
        // not reported.
        if (last == shown) return;
        last = shown;
    }
    log.warning("the setting ", key, " = ", shown, " ", what);
}

// Expects the text that wireText produced for the setter; another type, or a text that
// fromWireText does not know, gives the fallback without a log line.
template <typename E> E HostSettings::readEnum(const char* key, E fallback) const {
    auto v = read(key);
    if (!v || !v->is_string()) return fallback;
    return fromWireText<E>(v->get_ref<const std::string&>()).value_or(fallback);
}

// The getter and setter of a setting must name the same key; renaming it leaves the value stored
// under the old key unread.
bool HostSettings::allowNewDevices() const { return readBool("allowNewDevices", true); }
void HostSettings::setAllowNewDevices(bool value) { write("allowNewDevices", value); }
bool HostSettings::allowBrowser() const { return readBool("allowBrowser", true); }
void HostSettings::setAllowBrowser(bool value) { write("allowBrowser", value); }
bool HostSettings::allowExtend() const { return readBool("allowExtend", true); }
void HostSettings::setAllowExtend(bool value) { write("allowExtend", value); }
bool HostSettings::allowAudio() const { return readBool("allowAudio", true); }
void HostSettings::setAllowAudio(bool value) { write("allowAudio", value); }
bool HostSettings::keepAwake() const { return readBool("keepAwake", true); }
void HostSettings::setKeepAwake(bool value) { write("keepAwake", value); }
bool HostSettings::glowEnabled() const { return readBool("glowEnabled", true); }
void HostSettings::setGlowEnabled(bool value) { write("glowEnabled", value); }
std::string HostSettings::supportEmail() const {
    auto v = read("support.email");
    return v && v->is_string() ? v->get<std::string>() : std::string();
}
void HostSettings::setSupportEmail(const std::string& value) { write("support.email", value); }
bool HostSettings::onboardingDone() const { return readBool("onboardingDone", false); }
void HostSettings::setOnboardingDone(bool value) { write("onboardingDone", value); }
std::int64_t HostSettings::maxFPS() const {
    constexpr std::int64_t fallback = 60;
    auto v = read("maxFPS");
    if (!v) return fallback;
    // Any number counts, however large: a cap of 2^32 + 1 means "as fast as the host goes", not 1.
    const double stored = v->is_number() ? std::trunc(v->get<double>()) : std::nan("");
    // Here NaN stands for a value that is no number, such as the string "60", which is reported
    // and not converted.
    if (std::isnan(stored)) {
        reportOnce("maxFPS", *v,
                   "is not a number of frames a second; the default of " + std::to_string(fallback) + " applies");
        return fallback;
    }
    // Clamping before the cast keeps it in range: 2^32 + 1 becomes 60, and 0.5, already cut to 0,
    // becomes 1. A stored 59.9 was cut to 59, so it compares equal below and is not reported.
    const auto clamped = std::int64_t(std::clamp(stored, double(lowestFPS), double(highestFPS)));
    if (double(clamped) != stored)
        reportOnce("maxFPS", *v,
                   "is outside " + std::to_string(lowestFPS) + " to " + std::to_string(highestFPS) +
                       " frames a second; " + std::to_string(clamped) + " applies");
    return clamped;
}

void HostSettings::setMaxFPS(std::int64_t value) { write("maxFPS", value); }
std::int64_t HostSettings::preferredPort() const { return readInteger("preferredPort", Norvale::defaultPort); }
void HostSettings::setPreferredPort(std::int64_t value) { write("preferredPort", value); }

StreamQuality HostSettings::defaultQuality() const {
    return readEnum("defaultQuality", StreamQuality::automatic);
}
void HostSettings::setDefaultQuality(StreamQuality value) {
    write("defaultQuality", std::string(wireText(value)));
}

StayReachable HostSettings::stayReachable() const { return readEnum("stayReachable", StayReachable::onPower); }
void HostSettings::setStayReachable(StayReachable value) { write("stayReachable", std::string(wireText(value))); }

}  // namespace norvale
